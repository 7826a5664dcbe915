// Locking the PC (user32) and the active power plan's screen time-out (powrprof,
// bound by name: Wine lacks the writes, and a static import of a missing
// function stops the program at start).
#pragma once

#include "os/power_control_port.h"

namespace vsk {

class WinPowerControl final : public PowerControlPort {
 public:
  [[nodiscard]] bool lockWorkStation() override;
  [[nodiscard]] uint32_t activeScheme(std::unique_ptr<PowerScheme>& out) override;
};

}  // namespace vsk
