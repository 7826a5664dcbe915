// The Linux build's ports: the real files, crypto, lock and website client of
// Linux, and a simulated PC for everything that is Windows' own.
#include <cstdio>
#include <cstdlib>

#include "app/platform.h"
#include "app/simulated_platform.h"
#include "desktop/app_window.h"
#include "os/posix/posix.h"
#include "os/sim/apps.h"
#include "os/sim/audio.h"
#include "os/sim/brightness.h"
#include "os/sim/clipboard.h"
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
#include "os/sim/shell.h"
#include "os/sim/status.h"
#include "os/sim/system.h"
#include "os/sim/tray.h"
#include "os/sim/wifi.h"
#include "os/sim/windows.h"
#include "state/config_dir.h"

namespace vsk {

// Members in the order they are made: each is made from those above it.
struct SimulatedPlatform::Ports {
  // A null webInstead makes web refer to this struct's own curl, otherwise to the caller's client,
  // which must outlive the struct. The curl client is made either way, because curlWeb() hands it
  // out in both cases.
  Ports(const std::shared_ptr<SimPc>& pc, Clock& clock, WebPort* webInstead)
      : protector(files, files.joinPath(configDir(env, files), "token.key")),
        curl(env),
        web(webInstead ? *webInstead : curl),
        shell(realShell, pc),
        status(pc, clock),
        system(status),
        power(pc),
        dialogs(pc),
        notices(pc),
        audio(pc),
        sound(pc, clock),
        clipboard(pc),
        registry(pc),
        actions(pc),
        tray(pc),
        windows(pc),
        powerControl(pc),
        battery(pc),
        programs(pc, clock),
        network(pc),
        apps(pc),
        wlan(pc),
        radios(pc),
        wmi(pc),
        ddc(pc),
        install(pc, env) {}

  // Comes first because files, the token.key path, curl and install are made from it; below any of
  // them it would be used before it is constructed.
  PosixEnv env;
  PosixFiles files{env};
  KeyFileProtector protector;
  OpenSslCrypto crypto;
  LockFileInstance instance;
  PosixShell realShell;
  PosixProcess process;
  CurlWeb curl;
  WebPort& web;
  SimShell shell;
  SimStatus status;
  SimSystem system;
  SimPower power;
  SimDialogs dialogs;
  SimNotices notices;
  SimCom com;
  SimAudio audio;
  SimSound sound;
  SimClipboard clipboard;
  SimRegistry registry;
  SimDesktopActions actions;
  SimTray tray;
  SimWindows windows;
  SimPowerControl powerControl;
  SimBattery battery;
  SimPrograms programs;
  SimNetwork network;
  SimApps apps;
  SimWlan wlan;
  SimRadios radios;
  SimWmi wmi;
  SimDdc ddc;
  SimInstall install;
};

SimulatedPlatform::SimulatedPlatform(SimulatedPlatformOptions options)
    : pc_(std::move(options.pc)) {
  // A static, so that it is still there for the ports after this constructor returns; it is made
  // once and shared by each platform that brings no clock of its own.
  static SystemClock realClock;
  // Built from pc_, since options.pc has been moved from by now. The ports must exist before
  // platformOf reads them, and by the order of the members platform_ is destroyed first, then
  // ports_, then pc_.
  ports_ = std::make_unique<Ports>(pc_, options.clock ? *options.clock : realClock, options.web);
  platform_ = std::make_unique<Platform>(platformOf(*ports_));
}

// Defaulted here and not in the header, because unique_ptr can delete Ports only where the struct
// is complete.
SimulatedPlatform::~SimulatedPlatform() = default;

WebPort& SimulatedPlatform::curlWeb() {
  return ports_->curl;
}

void SimulatedPlatform::endTrayLoop() {
  ports_->tray.stop();
}

namespace {

// The profile named by VSK_SIM_PC, or the built-in laptop; VSK_SIM_LOG names a
// file that gets every event.
std::shared_ptr<SimPc> loadSimPc(const EnvPort& env) {
  std::string error;
  auto pc = SimPc::load(env.get("VSK_SIM_PC"), &error);
  // A profile that cannot be loaded ends the whole process with status 2, so the caller never gets
  // a null pointer.
  if (!pc) {
    std::fprintf(stderr, "Voskari: %s\n", error.c_str());
    std::exit(2);
  }
  if (auto log = env.get("VSK_SIM_LOG"); !log.empty()) pc->setEventLog(log);
  return pc;
}

}  // namespace

// Made on the first call and the same object on each later one. clock and web stay null in the
// options, so the real clock and libcurl's client are used.
Platform& systemPlatform() {
  static SimulatedPlatform simulated({.pc = loadSimPc(PosixEnv())});
  return simulated.platform();
}

std::vector<std::string> browserCandidates(Platform& platform) {
  return linuxBrowserCandidates(platform.env, platform.files);
}

}  // namespace vsk
