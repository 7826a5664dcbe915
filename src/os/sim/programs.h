// The simulated PC's programs: shutdown.exe (a planned shutdown or restart that
// can be cancelled, and what the real one prints when it refuses) and netsh.exe
// behind the elevation prompt (switching the simulated adapters). The profile's
// "shutdown": {"planned", "alreadyPlanned", "nonePlanned"} holds the plan and the
// texts; "elevation": {"answer": true|false, "hangs": bool, "exitCode": n}
// decides the prompt and how the elevated program ends.
#pragma once

#include <memory>

#include "base/time.h"
#include "os/programs_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimPrograms final : public ProgramsPort {
 public:
  SimPrograms(std::shared_ptr<SimPc> pc, Clock& clock) : pc_(std::move(pc)), clock_(clock) {}
  HiddenRun runHidden(const std::string& program, const std::vector<std::string>& args) override;
  uint32_t startElevated(const std::string& program, const std::string& parameters,
                         std::unique_ptr<ElevatedProcess>& out) override;

 private:
  HiddenRun shutdown(const std::vector<std::string>& args);
  uint32_t netsh(const std::string& parameters);

  std::shared_ptr<SimPc> pc_;
  Clock& clock_;
};

}  // namespace vsk
