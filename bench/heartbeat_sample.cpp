// Prints one heartbeat body as the agent sends it for the simulated laptop:
// its status snapshot, capabilities, name, system and version, on one line.
// The simulated agents of voskari_bench_agents send it as their heartbeat.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/agent_parts.h"
#include "app/simulated_platform.h"
#include "base/time.h"
#include "os/sim/sim_pc.h"
#include "state/config_dir.h"

int main() {
  using namespace vsk;
  std::string scratch = (std::filesystem::temp_directory_path() / "voskari-beat-XXXXXX").string();
  if (!mkdtemp(scratch.data())) return 2;
  setenv("VSK_CONFIG_DIR", scratch.c_str(), 1);
  SimulatedPlatform sim({.pc = SimPc::load("")});
  Platform& p = sim.platform();
  SystemClock clock;
  StateStore store({p.files, p.protector, p.crypto, clock, configDir(p.env, p.files)});
  store.loadState();
  AgentParts parts(p, {.clock = clock, .store = store, .serviceBase = "http://127.0.0.1:9"});
  Json status = parts.agent.statusPayload();
  Json body{{"status", status},
            {"caps", parts.status.caps()},
            {"name", "Bench PC"},
            {"os", parts.status.osName()},
            {"app_version", status["app"].value("version", "")}};
  std::printf("%s\n", body.dump().c_str());
  std::fflush(stdout);
  std::filesystem::remove_all(scratch);
  // The agent's parts may still have threads of their own running.
  std::_Exit(0);
}
