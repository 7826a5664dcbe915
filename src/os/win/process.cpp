#include <windows.h>

#include <cstdio>

#include "os/win/win.h"

namespace vsk {

void WinProcess::printLine(const std::string& line) {
  // A GUI program has standard output only when its starter gave it one.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\r\n";
  DWORD wrote = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  ::FlushFileBuffers(out);
}

void WinProcess::exitNow(int code) {
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace vsk
