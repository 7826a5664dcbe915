// Voskari.exe's ports: every one of them the real Windows calls.
#include "app/platform.h"
#include "desktop/window.h"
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

Platform& systemPlatform() {
  static WinEnv env;
  static WinFiles files;
  static DpapiProtector protector;
  static BcryptCrypto crypto;
  static MutexInstance instance;
  static WinDesktop desktop;
  static WinProcess process;
  static WinHttpWeb web;
  static WinSystem system;
  static WinPower power;
  static WinDialogs dialogs;
  static WinNotices notices;
  static WinStatus status;
  static WinCom com;
  static WinAudio audio;
  static WinSound sound;
  static WinClipboard clipboard;
  static WinRegistry registry;
  static WinDesktopActions actions;
  static WinTray tray;
  static WinWindows windows;
  static WinPowerControl powerControl;
  static WinBattery battery;
  static WinPrograms programs;
  static WinNetwork network;
  static WinApps apps;
  static WinWlan wlan;
  static WinRadios radios;
  static WinWmi wmi;
  static WinDdc ddc;
  static WinInstall install;
  static Platform platform{
      .env = env,
      .files = files,
      .protector = protector,
      .crypto = crypto,
      .instance = instance,
      .desktop = desktop,
      .process = process,
      .web = web,
      .system = system,
      .power = power,
      .dialogs = dialogs,
      .notices = notices,
      .status = status,
      .com = com,
      .audio = audio,
      .sound = sound,
      .clipboard = clipboard,
      .registry = registry,
      .actions = actions,
      .tray = tray,
      .windows = windows,
      .powerControl = powerControl,
      .battery = battery,
      .programs = programs,
      .network = network,
      .apps = apps,
      .wlan = wlan,
      .radios = radios,
      .wmi = wmi,
      .ddc = ddc,
      .install = install,
  };
  return platform;
}

std::vector<std::string> browserCandidates(Platform& platform) {
  return windowsBrowserCandidates(platform.env);
}

}  // namespace vsk
