#include <windows.h>

#include <cstdio>

#include "os/win/win.h"

#ifdef VSK_COVERAGE
// ExitProcess skips the C runtime's exit handlers, and with them the line counts.
extern "C" void __gcov_dump();
#endif

namespace vsk {

namespace {

// A GUI program has standard output and error only when its starter gave it them.
void writeLine(DWORD which, const std::string& line) {
  HANDLE out = ::GetStdHandle(which);
  if (!out || out == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\r\n";
  DWORD wrote = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  ::FlushFileBuffers(out);
}

}  // namespace

void WinProcess::printLine(const std::string& line) {
  writeLine(STD_OUTPUT_HANDLE, line);
}

void WinProcess::printError(const std::string& line) {
  writeLine(STD_ERROR_HANDLE, line);
}

void WinProcess::exitNow(int code) {
  std::fflush(nullptr);
#ifdef VSK_COVERAGE
  __gcov_dump();
#endif
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace vsk
