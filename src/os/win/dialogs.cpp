// Message boxes with no owner window. MessageBoxTimeoutW is undocumented, so it
// is bound by name.
#include "os/win/bind.h"
#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {

int WinDialogs::messageBox(const std::string& title, const std::string& text, uint32_t flags) {
  // Both temporary wide strings live until the call returns, so the pointers stay good while the
  // box is up.
  return ::MessageBoxW(nullptr, toWide(text).c_str(), toWide(title).c_str(), flags);
}

std::optional<int> WinDialogs::messageBoxTimeout(const std::string& title, const std::string& text,
                                                 uint32_t flags,
                                                 std::chrono::milliseconds timeout) {
  using TimeoutBox = int WINAPI(HWND, LPCWSTR, LPCWSTR, UINT, WORD, DWORD);
  // Looked up on the first call only; a null answer is kept too, so later calls also give nullopt.
  static auto* timed = win::bound<TimeoutBox>(L"user32.dll", "MessageBoxTimeoutW");
  // No box was shown, which the caller can tell from any button code.
  if (!timed) return std::nullopt;
  return timed(nullptr, toWide(text).c_str(), toWide(title).c_str(), flags, 0,
               static_cast<DWORD>(timeout.count()));
}

}  // namespace vsk
