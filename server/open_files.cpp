#include "server/open_files.h"

#include <sys/resource.h>

#include <algorithm>

namespace vsk::server {

size_t connectionCap(uint64_t openFiles) {
  if (openFiles == UINT64_MAX) return kMostConnections;
  // A small limit still serves some connections: half of it, the rest reserved.
  uint64_t cap =
      openFiles > 2 * kReservedDescriptors ? openFiles - kReservedDescriptors : openFiles / 2;
  return static_cast<size_t>(std::clamp<uint64_t>(cap, 1, kMostConnections));
}

uint64_t openFilesLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
  return r.rlim_cur == RLIM_INFINITY ? UINT64_MAX : r.rlim_cur;
}

uint64_t raiseOpenFilesLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &r);  // kept as it was when refused
  }
  return openFilesLimit();
}

}  // namespace vsk::server
