#include <windows.h>

#include "os/win/win.h"

namespace vsk {

bool MutexInstance::acquireSingleInstance(const std::string&) {
  HANDLE h = ::CreateMutexW(nullptr, FALSE, L"Local\\Voskari.Instance");
  if (h && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(h);
    return false;
  }
  // Held (never closed) for the life of the process; a mutex that cannot be made
  // at all counts as held, so that the agent still starts.
  return true;
}

}  // namespace vsk
