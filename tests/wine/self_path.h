// The full path of the running test program, which tests start again as a child
// in one of its child modes (chosen by an environment variable).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace vsk::test {

inline std::filesystem::path selfPath() {
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return buf;
}

}  // namespace vsk::test
