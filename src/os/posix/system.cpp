/*
 * Builds the Linux platform: real files, key protection, hashing, web and process ports next to
 * simulated ones for sound, power, dialogs and the like. systemPlatform creates the ports once, on
 * its first call, and gives the same Platform afterwards. The simulated ports that need a PC take
 * it from simulatedPc(), which loads it once, so they act on one shared state.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config_dir.h"
#include "os/posix/posix.h"
#include "os/sim/audio.h"
#include "os/sim/machine.h"
#include "os/sim/sim_ports.h"

namespace vsk {

std::string PosixEnv::get(std::string_view name) const {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

void PosixProcess::printLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void PosixProcess::exitNow(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

namespace {

// The Linux build runs on a simulated PC: the profile named by VSK_SIM_PC, or
// the built-in laptop.
std::shared_ptr<SimPc> loadSimPc() {
  std::string error;
  const char* path = std::getenv("VSK_SIM_PC");
  auto pc = SimPc::load(path ? path : "", &error);
  // Without a PC there is nothing to run on, so a failed load prints its reason and exits with
  // code 2.
  if (!pc) {
    std::fprintf(stderr, "Voskari: %s\n", error.c_str());
    std::exit(2);
  }
  // An empty VSK_SIM_LOG counts as unset.
  if (const char* log = std::getenv("VSK_SIM_LOG"); log && *log) pc->setEventLog(log);
  return pc;
}

}  // namespace

std::shared_ptr<SimPc> simulatedPc() {
  static std::shared_ptr<SimPc> pc = loadSimPc();
  return pc;
}

Platform& systemPlatform() {
  // The order matters: ports built from others stand below them, and statics are destroyed in
  // reverse, so those others still exist when they go.
  static PosixEnv env;
  static PosixFiles files;
  static KeyFileProtector protector(files, files.joinPath(configDir(env, files), "token.key"));
  static OpenSslCrypto crypto;
  static LockFileInstance instance;
  static PosixDesktop realDesktop;
  static SimDesktop desktop(realDesktop, simulatedPc());
  static PosixProcess process;
  static CurlWeb web;
  static SystemClock simClock;
  static SimMachine machine(simulatedPc(), simClock);
  static SimSystem system(machine);
  static SimPower power(simulatedPc());
  static SimDialogs dialogs(simulatedPc());
  static SimNotices notices(simulatedPc());
  static SimCom com;
  static SimAudio audio(simulatedPc());
  static SimSound sound(simulatedPc(), simClock);
  static SimClipboard clipboard(simulatedPc());
  static Platform platform{env,     files, protector, crypto, instance, desktop,
                           process, web,   system,    power,  dialogs,  notices,
                           machine, com,   audio,     sound,  clipboard};
  return platform;
}

}  // namespace vsk
