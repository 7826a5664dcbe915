// The simulated PC's screens behind the WMI and DDC/CI ports, from the
// profile's "screens" section:
//
//   "panel": {"level": 70}        the built-in panel, read and set through WMI
//                                 (absent: WMI finds no brightness class)
//   "monitors": [{"description", "min", "max", "current",
//                 "answers": true, "accepts": true}]
//                                 the DDC/CI monitors, one display each;
//                                 "answers" false: the brightness cannot be
//                                 read; "accepts" false: a new value is refused
//
// Events: "brightness" {screen, level} for the panel, {screen, value} for a
// monitor (the description, or "Built-in display").
#pragma once

#include <memory>

#include "os/brightness_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimWmi final : public WmiPort {
 public:
  explicit SimWmi(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  HResult createLocator(std::unique_ptr<WmiLocator>& out) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

class SimDdc final : public DdcPort {
 public:
  explicit SimDdc(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  std::vector<uintptr_t> displays() override;
  bool physicalCount(uintptr_t display, uint32_t& count) override;
  bool physicalMonitors(uintptr_t display, uint32_t count,
                        std::vector<PhysicalMonitor>& out) override;
  void destroy(const std::vector<PhysicalMonitor>& monitors) override;
  bool getBrightness(uintptr_t monitor, uint32_t& minimum, uint32_t& current,
                     uint32_t& maximum) override;
  bool setBrightness(uintptr_t monitor, uint32_t value) override;

 private:
  Json monitor(uintptr_t handle) const;
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
