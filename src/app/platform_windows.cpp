// Voskari.exe's ports: every one of them the real Windows calls.
#include "app/platform.h"
#include "desktop/window.h"
#include "os/win/audio.h"
#include "os/win/clipboard.h"
#include "os/win/com.h"
#include "os/win/desktop_actions.h"
#include "os/win/install.h"
#include "os/win/registry.h"
#include "os/win/status.h"
#include "os/win/tray.h"
#include "os/win/web.h"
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
  static WinInstall install;
  static Platform platform{env,     files, protector, crypto, instance,  desktop,
                           process, web,   system,    power,  dialogs,   notices,
                           status,  com,   audio,     sound,  clipboard, registry,
                           actions, tray,  windows,   install};
  return platform;
}

std::vector<std::string> browserCandidates(Platform& platform) {
  return windowsBrowserCandidates(platform.env);
}

}  // namespace vsk
