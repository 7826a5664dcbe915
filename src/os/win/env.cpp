// The process environment on Windows: the one place that reads it.
#include <windows.h>

#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {

std::string WinEnv::get(std::string_view name) const {
  auto wname = toWide(name);
  DWORD n = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  buf.resize(n);
  return toUtf8(buf);
}

}  // namespace vsk
