// The Yes/No question with a time-out. MessageBoxTimeoutW is undocumented, so it
// is bound by name; without it the question waits for its answer.
#include "os/win/bind.h"
#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {

bool WinDialogs::askYesNo(const std::string& title, const std::string& text,
                          std::chrono::milliseconds timeout) {
  // MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND | MB_TOPMOST
  constexpr UINT kFlags = 0x50134;
  using TimeoutBox = int WINAPI(HWND, LPCWSTR, LPCWSTR, UINT, WORD, DWORD);
  static auto* timed = win::bound<TimeoutBox>(L"user32.dll", "MessageBoxTimeoutW");
  auto t = toWide(text), c = toWide(title);
  int answer =
      timed ? timed(nullptr, t.c_str(), c.c_str(), kFlags, 0, static_cast<DWORD>(timeout.count()))
            : ::MessageBoxW(nullptr, t.c_str(), c.c_str(), kFlags);
  return answer == IDYES;
}

}  // namespace vsk
