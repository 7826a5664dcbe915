/*
 * Locks the PC and changes the active power plan's screen time-out. activeScheme hands out a
 * WinScheme that owns the plan's GUID; its writes store the mains and battery values, and
 * setActive, called after them, makes the running system take them up. The functions are looked up
 * by name, and a missing one gives ERROR_PROC_NOT_FOUND, or false for the lock.
 */
#include "os/win/power_control.h"

#include <windows.h>
// After windows.h, which it needs.
#include <powrprof.h>

#include "os/win/bind.h"
#include "os/win/handles.h"
#include "os/win/power_guids.h"

namespace vsk {
namespace {

class WinScheme final : public PowerScheme {
 public:
  explicit WinScheme(win::LocalMem guid) : guid_(std::move(guid)) {}
  uint32_t writeScreenTimeoutAc(uint32_t seconds) override {
    static auto* write =
        win::bound<decltype(::PowerWriteACValueIndex)>(L"powrprof.dll", "PowerWriteACValueIndex");
    return writeWith(write, seconds);
  }
  uint32_t writeScreenTimeoutDc(uint32_t seconds) override {
    static auto* write =
        win::bound<decltype(::PowerWriteDCValueIndex)>(L"powrprof.dll", "PowerWriteDCValueIndex");
    return writeWith(write, seconds);
  }
  uint32_t setActive() override {
    static auto* set =
        win::bound<decltype(::PowerSetActiveScheme)>(L"powrprof.dll", "PowerSetActiveScheme");
    return set ? set(nullptr, scheme()) : ERROR_PROC_NOT_FOUND;
  }

 private:
  const GUID* scheme() const { return static_cast<const GUID*>(guid_.get()); }
  // The AC and DC writes take the same arguments.
  template <class Write>
  uint32_t writeWith(Write* write, uint32_t seconds) const {
    if (!write) return ERROR_PROC_NOT_FOUND;
    return write(nullptr, scheme(), &win::kVideoSubgroup, &win::kVideoPowerdownTimeout, seconds);
  }
  win::LocalMem guid_;  // Windows' LocalAlloc memory
};

}  // namespace

bool WinPowerControl::lockWorkStation() {
  static auto* lock = win::bound<decltype(::LockWorkStation)>(L"user32.dll", "LockWorkStation");
  // Locking runs on after the call returns: true means that it was started, not that the PC is
  // locked.
  return lock && lock() != 0;
}

uint32_t WinPowerControl::activeScheme(std::unique_ptr<PowerScheme>& out) {
  static auto* getActive =
      win::bound<decltype(::PowerGetActiveScheme)>(L"powrprof.dll", "PowerGetActiveScheme");
  if (!getActive) return ERROR_PROC_NOT_FOUND;
  GUID* raw = nullptr;
  DWORD rc = getActive(nullptr, &raw);
  // Takes the GUID before rc is looked at, so that it is freed when no WinScheme takes it over.
  win::LocalMem owner(raw);
  if (rc == ERROR_SUCCESS && raw) out = std::make_unique<WinScheme>(std::move(owner));
  return rc;
}

}  // namespace vsk
