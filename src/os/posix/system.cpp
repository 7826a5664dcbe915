#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/config_dir.h"
#include "os/posix/posix.h"

namespace vsk {

std::string PosixEnv::get(std::string_view name) const {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

std::string PosixSystem::computerName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

void PosixProcess::printLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void PosixProcess::exitNow(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

Platform& systemPlatform() {
  static PosixEnv env;
  static PosixFiles files;
  static KeyFileProtector protector(files, files.joinPath(configDir(env, files), "token.key"));
  static OpenSslCrypto crypto;
  static LockFileInstance instance;
  static PosixDesktop desktop;
  static PosixProcess process;
  static CurlWeb web;
  static PosixSystem system;
  static Platform platform{env, files, protector, crypto, instance, desktop, process, web, system};
  return platform;
}

}  // namespace vsk
