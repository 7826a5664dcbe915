// Prints one heartbeat body as the agent sends it for the simulated laptop:
// its status snapshot, capabilities, name, system and version, on one line.
// The simulated agents of voskari_bench_agents send it as their heartbeat.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/agent_parts.h"
#include "base/time.h"
#include "bench/scratch_pc.h"

int main() {
  using namespace vsk;
  SystemClock clock;
  bench::ScratchPc pc(clock);
  if (pc.scratch.empty()) return 2;
  AgentParts parts(pc.p, {.clock = clock, .store = pc.store, .serviceBase = "http://127.0.0.1:9"});
  Json status = parts.agent.statusPayload();
  Json body{{"status", status},
            {"caps", parts.status.caps()},
            {"name", "Bench PC"},
            {"os", parts.status.osName()},
            {"app_version", status["app"].value("version", "")}};
  std::printf("%s\n", body.dump().c_str());
  std::fflush(stdout);
  std::filesystem::remove_all(pc.scratch);
  // The agent's parts may still have threads of their own running.
  std::_Exit(0);
}
