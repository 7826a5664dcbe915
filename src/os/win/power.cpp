#include "os/win/bind.h"
#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {

void WinPower::suspend(bool hibernate) {
  using Fn = BOOLEAN WINAPI(BOOLEAN, BOOLEAN, BOOLEAN);
  static auto* fn = win::bound<Fn>(L"powrprof.dll", "SetSuspendState");
  if (fn) fn(hibernate ? TRUE : FALSE, FALSE, FALSE);
}

void WinPower::monitorOff() {
  ::PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
}

bool WinPower::hibernateAllowed() {
  using Fn = BOOLEAN WINAPI();
  static auto* fn = win::bound<Fn>(L"powrprof.dll", "IsPwrHibernateAllowed");
  return fn && fn() != 0;
}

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
