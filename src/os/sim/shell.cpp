#include "os/sim/shell.h"

namespace vsk {

ShellResult SimShell::shellExec(const std::string& verb, const std::string& target,
                                const std::string& params, int show) {
  pc_->record("opened", {{"verb", verb}, {"target", target}, {"params", params}, {"show", show}});
  return {true, 42};  // what Windows gives for a successful open
}

}  // namespace vsk
