// Dialogs on the simulated PC: recorded, and answered as the profile scripts.
#pragma once

#include <memory>

#include "os/ports.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimDialogs final : public DialogPort {
 public:
  explicit SimDialogs(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  bool askYesNo(const std::string& title, const std::string& text,
                std::chrono::milliseconds timeout) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
