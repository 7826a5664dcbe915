// The Linux build's ports: the real files, crypto, lock and website client of
// Linux, and a simulated PC for everything that is Windows' own.
#include <cstdio>
#include <cstdlib>

#include "app/platform.h"
#include "desktop/window.h"
#include "os/posix/posix.h"
#include "os/sim/apps.h"
#include "os/sim/audio.h"
#include "os/sim/brightness.h"
#include "os/sim/clipboard.h"
#include "os/sim/desktop.h"
#include "os/sim/desktop_actions.h"
#include "os/sim/dialogs.h"
#include "os/sim/install.h"
#include "os/sim/network.h"
#include "os/sim/notices.h"
#include "os/sim/power.h"
#include "os/sim/power_control.h"
#include "os/sim/programs.h"
#include "os/sim/radios.h"
#include "os/sim/registry.h"
#include "os/sim/status.h"
#include "os/sim/system.h"
#include "os/sim/tray.h"
#include "os/sim/wifi.h"
#include "os/sim/windows.h"
#include "state/config_dir.h"

namespace vsk {
namespace {

// The profile named by VSK_SIM_PC, or the built-in laptop; VSK_SIM_LOG names a
// file that gets every event.
std::shared_ptr<SimPc> loadSimPc(const EnvPort& env) {
  // A profile that fails to load ends the program with exit code 2 instead of falling back to
  // another PC, so the callers never see a null pointer.
  std::string error;
  auto pc = SimPc::load(env.get("VSK_SIM_PC"), &error);
  if (!pc) {
    std::fprintf(stderr, "Voskari: %s\n", error.c_str());
    std::exit(2);
  }
  // An empty value counts as unset. The log is set before the PC is returned, so it is in place
  // before any port can use that PC.
  if (auto log = env.get("VSK_SIM_LOG"); !log.empty()) pc->setEventLog(log);
  return pc;
}

}  // namespace

// The statics are made once, in the order written, on the first call, and destroyed in reverse. A
// port that takes another must therefore stand below it: files before protector, status before
// system.
Platform& systemPlatform() {
  static PosixEnv env;
  static PosixFiles files(env);
  // The key file's path is worked out once, here; a later change of the environment does not move
  // it.
  static KeyFileProtector protector(files, files.joinPath(configDir(env, files), "token.key"));
  static OpenSslCrypto crypto;
  static LockFileInstance instance;
  static PosixDesktop realDesktop;
  static PosixProcess process;
  static CurlWeb web(env);
  // Shared by the status, sound and program ports, so that they go by the same time.
  static SystemClock simClock;
  // The ports given this pointer work on one SimPc, so a change made through one of them can show
  // in another.
  static const std::shared_ptr<SimPc> pc = loadSimPc(env);
  // Takes the real desktop as well as the simulated PC, so both must already exist.
  static SimDesktop desktop(realDesktop, pc);
  static SimStatus status(pc, simClock);
  static SimSystem system(status);
  static SimPower power(pc);
  static SimDialogs dialogs(pc);
  static SimNotices notices(pc);
  static SimCom com;
  static SimAudio audio(pc);
  static SimSound sound(pc, simClock);
  static SimClipboard clipboard(pc);
  static SimRegistry registry(pc);
  static SimDesktopActions actions(pc);
  static SimTray tray(pc);
  static SimWindows windows(pc);
  static SimPowerControl powerControl(pc);
  static SimBattery battery(pc);
  static SimPrograms programs(pc, simClock);
  static SimNetwork network(pc);
  static SimApps apps(pc);
  static SimWlan wlan(pc);
  static SimRadios radios(pc);
  static SimWmi wmi(pc);
  static SimDdc ddc(pc);
  static SimInstall install(pc, env);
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
  // Later calls return this same object, with the same simulated state behind it.
  return platform;
}

// Uses the platform passed in, not systemPlatform(), so a caller with its own ports gets the list
// that fits them.
std::vector<std::string> browserCandidates(Platform& platform) {
  return linuxBrowserCandidates(platform.env, platform.files);
}

}  // namespace vsk
