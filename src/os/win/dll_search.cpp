/*
 * Limits the process's default DLL search to the system folder.
 */
#include "os/win/dll_search.h"

#include <windows.h>

namespace vsk::win {

bool searchSystemFolderOnly() {
  return ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

}  // namespace vsk::win
