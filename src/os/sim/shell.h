// The simulated PC's desktop: programs are real, what the shell would open is
// recorded.
#pragma once

#include <memory>

#include "os/ports.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimShell final : public ShellPort {
 public:
  SimShell(ShellPort& real, std::shared_ptr<SimPc> pc) : real_(real), pc_(std::move(pc)) {}
  std::unique_ptr<Process> startProcess(const std::string& path,
                                        const std::vector<std::string>& args) override {
    return real_.startProcess(path, args);
  }
  ShellResult shellExec(const std::string& verb, const std::string& target,
                        const std::string& params, int show) override;

 private:
  ShellPort& real_;
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
