// The brightness ports over WMI (the built-in panel) and the DDC/CI monitor
// functions (EnumDisplayMonitors, and dxva2.dll bound by name). Calls only: the
// arithmetic and the naming live with the brightness controls.
#pragma once

#include "os/brightness_port.h"

namespace vsk {

class WinWmi final : public WmiPort {
 public:
  [[nodiscard]] HResult createLocator(std::unique_ptr<WmiLocator>& out) override;
};

class WinDdc final : public DdcPort {
 public:
  std::vector<uintptr_t> displays() override;
  [[nodiscard]] bool physicalCount(uintptr_t display, uint32_t& count) override;
  [[nodiscard]] bool physicalMonitors(uintptr_t display, uint32_t count,
                                      std::vector<PhysicalMonitor>& out) override;
  void destroy(const std::vector<PhysicalMonitor>& monitors) override;
  [[nodiscard]] bool getBrightness(uintptr_t monitor, uint32_t& minimum, uint32_t& current,
                                   uint32_t& maximum) override;
  [[nodiscard]] bool setBrightness(uintptr_t monitor, uint32_t value) override;
};

}  // namespace vsk
