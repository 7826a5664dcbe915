#include <windows.h>

#include "os/win/handles.h"
#include "os/win/win.h"

namespace vsk {

bool MutexInstance::acquireSingleInstance(const std::string&) {
  win::Handle mutex(::CreateMutexW(nullptr, FALSE, L"Local\\Voskari.Instance"));
  if (mutex && ::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  // Held (never closed) for the life of the process; a mutex that cannot be made
  // at all counts as held, so that the agent still starts.
  mutex.release();
  return true;
}

bool MutexInstance::instanceFree(const std::string&) {
  // Closed on the way out either way: the lock is only looked at.
  win::Handle mutex(::CreateMutexW(nullptr, FALSE, L"Local\\Voskari.Instance"));
  return !(mutex && ::GetLastError() == ERROR_ALREADY_EXISTS);
}

}  // namespace vsk
