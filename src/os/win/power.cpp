/*
 * Suspends the PC, turns the monitor off and tells whether hibernation is allowed; without the
 * powrprof function, suspend does nothing and hibernateAllowed says no.
 */
#include "os/win/bind.h"
#include "os/win/win.h"

namespace vsk {

void WinPower::suspend(bool hibernate) {
  using Fn = BOOLEAN WINAPI(BOOLEAN, BOOLEAN, BOOLEAN);
  static auto* fn = win::bound<Fn>(L"powrprof.dll", "SetSuspendState");
  if (fn) fn(hibernate ? TRUE : FALSE, FALSE, FALSE);
}

// Posted, not sent, so that no window's answer is waited for; 2 means off.
void WinPower::monitorOff() {
  ::PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
}

bool WinPower::hibernateAllowed() {
  using Fn = BOOLEAN WINAPI();
  static auto* fn = win::bound<Fn>(L"powrprof.dll", "IsPwrHibernateAllowed");
  return fn && fn() != 0;
}

}  // namespace vsk
