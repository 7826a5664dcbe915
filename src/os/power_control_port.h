// The Windows calls of locking the PC and changing the screen time-out of the
// active power plan (powrprof, bound by name). Sleep and hibernation are
// PowerPort's (os/ports.h); shutting down goes through shutdown.exe (programs_port).
#pragma once

#include <cstdint>
#include <memory>

namespace vsk {

// The active power scheme that PowerGetActiveScheme handed out; destroying it
// frees the GUID with LocalFree. Every write names the screen-off time-out
// (GUID_VIDEO_SUBGROUP, GUID_VIDEO_POWERDOWN_TIMEOUT) and gives Windows' code,
// 0 on success.
class PowerScheme {
 public:
  virtual ~PowerScheme() = default;
  // PowerWriteACValueIndex.
  [[nodiscard]] virtual uint32_t writeScreenTimeoutAc(uint32_t seconds) = 0;
  // PowerWriteDCValueIndex.
  [[nodiscard]] virtual uint32_t writeScreenTimeoutDc(uint32_t seconds) = 0;
  // PowerSetActiveScheme, so that the values take effect at once.
  [[nodiscard]] virtual uint32_t setActive() = 0;
};

class PowerControlPort {
 public:
  virtual ~PowerControlPort() = default;
  // LockWorkStation; false when Windows refused.
  [[nodiscard]] virtual bool lockWorkStation() = 0;
  // PowerGetActiveScheme: its code, and the scheme when it gave one (a missing
  // function counts as a failed call).
  [[nodiscard]] virtual uint32_t activeScheme(std::unique_ptr<PowerScheme>& out) = 0;
};

}  // namespace vsk
