// Starting programs hidden with their output collected (CreateProcessW and a
// pipe), and through the elevation prompt (ShellExecuteExW "runas").
#pragma once

#include "os/programs_port.h"

namespace vsk {

class WinPrograms final : public ProgramsPort {
 public:
  HiddenRun runHidden(const std::string& program, const std::vector<std::string>& args) override;
  [[nodiscard]] uint32_t startElevated(const std::string& program, const std::string& parameters,
                                       std::unique_ptr<ElevatedProcess>& out) override;
};

}  // namespace vsk
