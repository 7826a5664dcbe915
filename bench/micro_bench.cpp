// Google Benchmark timings of the idle loop's hot paths on the simulated PC:
// reading a poll answer, the access check with a stored token, and building the
// status snapshot. The state lives in a scratch folder; nothing goes on the
// network.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/agent_parts.h"
#include "app/platform.h"
#include "state/config_dir.h"

namespace vsk::bench {
namespace {

// One agent, linked by hand with a token that lasts, in a scratch folder.
struct Linked {
  Linked()
      : scratch(makeScratch()),
        p(systemPlatform()),
        store({p.files, p.protector, p.crypto, clock, configDir(p.env, p.files)}),
        parts(p, {.clock = clock, .store = store, .serviceBase = "http://127.0.0.1:9"}) {
    store.loadState();
    store.withState([&](State& s) {
      s.Linked = true;
      s.DeviceID = 1;
      store.setTokens(s, std::string(40, 'a'), std::string(40, 'r'), 3600);
      // A full log, as after a long day of commands.
      for (size_t i = 0; i < kMaxLogRows; ++i)
        store.addLog(s, "website", "Set volume", true, "Volume set to 30%");
    });
  }
  ~Linked() { std::filesystem::remove_all(scratch); }

  static std::string makeScratch() {
    std::string dir = (std::filesystem::temp_directory_path() / "voskari-micro-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    setenv("VSK_CONFIG_DIR", dir.c_str(), 1);
    return dir;
  }

  std::string scratch;
  Platform& p;
  SystemClock clock;
  StateStore store;
  AgentParts parts;
};

Linked& linked() {
  static Linked l;
  return l;
}

void ReadPollAnswer(benchmark::State& state) {
  const std::string body = R"({"ok":true,"commands":[],"fast":false})";
  for (auto _ : state) {
    auto answer = parseJSON(body);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(ReadPollAnswer);

void AccessCheck(benchmark::State& state) {
  auto& l = linked();
  for (auto _ : state) {
    auto token = l.parts.api.accessToken();
    benchmark::DoNotOptimize(token);
  }
}
BENCHMARK(AccessCheck);

void StatusPayload(benchmark::State& state) {
  auto& l = linked();
  for (auto _ : state) {
    auto status = l.parts.agent.statusPayload();
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(StatusPayload);

}  // namespace
}  // namespace vsk::bench

BENCHMARK_MAIN();
