// The process environment on Linux: the one place that reads it.
#include <cstdlib>
#include <string>

#include "os/posix/posix.h"

namespace vsk {

std::string PosixEnv::get(std::string_view name) const {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

}  // namespace vsk
