#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "os/posix/posix.h"

namespace vsk {

bool LockFileInstance::acquireSingleInstance(const std::string& configDir) {
  std::string path = configDir + "/instance.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // as on Windows: a lock that cannot be made counts as held
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // fd stays open, and the lock with it, until the process ends
}

bool LockFileInstance::instanceFree(const std::string& configDir) {
  std::string path = configDir + "/instance.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // lets go of the lock too
  return free;
}

}  // namespace vsk
