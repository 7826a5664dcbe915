// The battery device through SetupDi and the battery IOCTLs.
#pragma once

#include "os/battery_port.h"

namespace vsk {

class WinBattery final : public BatteryPort {
 public:
  std::unique_ptr<BatteryDevices> batteryDevices() override;
  std::unique_ptr<BatteryDevice> openBattery(const std::wstring& path) override;
};

}  // namespace vsk
