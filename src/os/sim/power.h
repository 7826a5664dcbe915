// Sleep, hibernation and the screen on the simulated PC: recorded, never done.
#pragma once

#include <memory>

#include "os/ports.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimPower final : public PowerPort {
 public:
  explicit SimPower(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  void suspend(bool hibernate) override;
  void monitorOff() override;
  bool hibernateAllowed() override;

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
