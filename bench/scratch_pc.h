// The simulated laptop with its configuration in a scratch folder and its state
// loaded: where the bench programs that need the agent's parts start. The folder
// goes with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/simulated_platform.h"
#include "os/sim/sim_pc.h"
#include "state/config_dir.h"
#include "state/state.h"

namespace vsk::bench {

inline std::string makeScratchConfig() {
  std::string scratch = (std::filesystem::temp_directory_path() / "voskari-bench-XXXXXX").string();
  if (!mkdtemp(scratch.data())) return "";
  setenv("VSK_CONFIG_DIR", scratch.c_str(), 1);
  return scratch;
}

struct ScratchPc {
  explicit ScratchPc(Clock& clock)
      : scratch(makeScratchConfig()),
        sim({.pc = SimPc::load("")}),
        p(sim.platform()),
        store({p.files, p.protector, p.crypto, clock, configDir(p.env, p.files)}) {
    store.loadState();
  }
  ~ScratchPc() {
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
  }
  ScratchPc(const ScratchPc&) = delete;
  ScratchPc& operator=(const ScratchPc&) = delete;

  std::string scratch;  // "" when it could not be made
  SimulatedPlatform sim;
  Platform& p;
  StateStore store;
};

}  // namespace vsk::bench
