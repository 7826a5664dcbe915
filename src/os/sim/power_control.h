// Locking, the power plan's screen time-outs and the battery of the simulated
// PC. Locking is recorded, never done; the time-outs are the profile's
// machine.screenTimeout (seconds), which the status reads; the battery is the
// profile's "battery": {"design", "full", "cycles"} in mWh, or none.
#pragma once

#include <memory>

#include "os/battery_port.h"
#include "os/power_control_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimPowerControl final : public PowerControlPort {
 public:
  explicit SimPowerControl(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  bool lockWorkStation() override;
  uint32_t activeScheme(std::unique_ptr<PowerScheme>& out) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

class SimBattery final : public BatteryPort {
 public:
  explicit SimBattery(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  std::unique_ptr<BatteryDevices> batteryDevices() override;
  std::unique_ptr<BatteryDevice> openBattery(const std::wstring& path) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
