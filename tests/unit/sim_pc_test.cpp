// The simulated PC's record of what it did: bounded, the oldest events dropped
// and counted, the file copy for tests outside the process left whole.
#include "os/sim/sim_pc.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vsk {
namespace {

TEST(SimPcRecord, KeepsTheLatestEventsAndCountsTheDropped) {
  struct Case {
    const char* name;
    size_t recorded;
    size_t kept;
    uint64_t dropped;
  } cases[] = {
      {"none", 0, 0, 0},
      {"up to the bound", SimPc::kKeptEvents, SimPc::kKeptEvents, 0},
      {"one past it", SimPc::kKeptEvents + 1, SimPc::kKeptEvents, 1},
      {"many past it", 3 * SimPc::kKeptEvents + 5, SimPc::kKeptEvents, 2 * SimPc::kKeptEvents + 5},
  };
  for (const Case& c : cases) {
    auto pc = SimPc::fromJSON(Json::object());
    for (size_t i = 0; i < c.recorded; ++i) pc->record(i % 2 ? "odd" : "even", {{"n", i}});
    auto events = pc->events();
    ASSERT_EQ(events.size(), c.kept) << c.name;
    EXPECT_EQ(pc->droppedEvents(), c.dropped) << c.name;
    if (c.kept == 0) continue;
    // Oldest first, ending with the last one recorded.
    EXPECT_EQ(events.front()["n"], c.recorded - c.kept) << c.name;
    EXPECT_EQ(events.back()["n"], c.recorded - 1) << c.name;
    EXPECT_EQ(pc->events("odd").size() + pc->events("even").size(), c.kept) << c.name;
  }
}

TEST(SimPcRecord, TheFileCopyKeepsEveryEvent) {
  std::string dir = (std::filesystem::temp_directory_path() / "voskari-simpc-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/events.jsonl";
  auto pc = SimPc::fromJSON(Json::object());
  pc->setEventLog(path);
  const size_t n = SimPc::kKeptEvents + 10;
  for (size_t i = 0; i < n; ++i) pc->record("sound", {{"n", i}});
  std::ifstream in(path);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, n);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vsk
