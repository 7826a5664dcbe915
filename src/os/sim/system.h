// The simulated PC's own name.
#pragma once

#include <memory>

#include "os/ports.h"
#include "os/sim/status.h"

namespace vsk {

// The simulated PC's own name.
class SimSystem final : public SystemPort {
 public:
  explicit SimSystem(SimStatus& machine) : machine_(machine) {}
  std::string computerName() override { return machine_.computerName(); }

 private:
  SimStatus& machine_;
};

}  // namespace vsk
