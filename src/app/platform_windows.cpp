// Voskari.exe's ports: every one of them the real Windows calls.
#include "app/platform.h"
#include "desktop/app_window.h"
#include "os/win/apps.h"
#include "os/win/audio.h"
#include "os/win/battery.h"
#include "os/win/brightness.h"
#include "os/win/clipboard.h"
#include "os/win/com.h"
#include "os/win/desktop_actions.h"
#include "os/win/install.h"
#include "os/win/network.h"
#include "os/win/power_control.h"
#include "os/win/programs.h"
#include "os/win/radios.h"
#include "os/win/registry.h"
#include "os/win/status.h"
#include "os/win/tray.h"
#include "os/win/web.h"
#include "os/win/wifi.h"
#include "os/win/win.h"
#include "os/win/window.h"

namespace vsk {

namespace {

// Every port of Voskari.exe; none needs another to be made.
struct WindowsPorts {
  // platformOf reads these members by name, so each must be called what the Platform field is
  // called; a missing or renamed one fails to compile.
  WinEnv env;
  WinFiles files;
  DpapiProtector protector;
  BcryptCrypto crypto;
  MutexInstance instance;
  WinShell shell;
  WinProcess process;
  // Takes env in its initializer, so env must stay declared above it.
  WinHttpWeb web{env};
  WinSystem system;
  WinPower power;
  WinDialogs dialogs;
  WinNotices notices;
  WinStatus status;
  WinCom com;
  WinAudio audio;
  WinSound sound;
  WinClipboard clipboard;
  WinRegistry registry;
  WinDesktopActions actions;
  WinTray tray;
  WinWindows windows;
  WinPowerControl powerControl;
  WinBattery battery;
  WinPrograms programs;
  WinNetwork network;
  WinApps apps;
  WinWlan wlan;
  WinRadios radios;
  WinWmi wmi;
  WinDdc ddc;
  WinInstall install;
};

}  // namespace

// The platform holds references into ports, so ports is made first and, as statics go in reverse
// order, destroyed last.
Platform& systemPlatform() {
  static WindowsPorts ports;
  static Platform platform = platformOf(ports);
  return platform;
}

// The environment alone is enough here; the Linux build also passes its files.
std::vector<std::string> browserCandidates(Platform& platform) {
  return windowsBrowserCandidates(platform.env);
}

}  // namespace vsk
