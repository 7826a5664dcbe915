/*
 * Reads the computer's physical DNS host name as UTF-8, empty when the call fails.
 */
#include <windows.h>

#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {

std::string WinSystem::computerName() {
  wchar_t buf[256];
  DWORD n = 256;
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) return "";
  return toUtf8(std::wstring_view(buf, n));
}

}  // namespace vsk
