// The simulated PC's power, programs, adapters and windows, as the Linux build's
// controls see them: the profiles' machines, the elevation prompt and its
// answers, an elevated program that never ends on the fake clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/apps.h"
#include "controls/network.h"
#include "controls/power.h"
#include "controls/programs.h"
#include "os/sim/apps.h"
#include "os/sim/network.h"
#include "os/sim/power_control.h"
#include "os/sim/programs.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

// Starts from the path of this source as the compiler saw it and goes up two folders, so "laptop"
// gives sim/laptop.json. The source tree therefore has to be there when the tests run.
std::string profilePath(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "sim" / (name + ".json"))
      .string();
}

// The controls over one simulated PC.
struct SimRig {
  explicit SimRig(std::shared_ptr<SimPc> pc, bool battery = true)
      : pc(std::move(pc)), hasBattery(battery) {}
  // Declared first because the simulated parts below are built from it, and members are
  // initialised in the order they are declared.
  std::shared_ptr<SimPc> pc;
  // What the controls are told about a battery. The test sets it apart from the profile, so one
  // for a desktop has to pass false itself.
  bool hasBattery;
  test::FakeClock clock;
  test::FakeEnv env;
  test::StoreFixture store;
  SimPowerControl powerControl{pc};
  SimBattery battery{pc};
  SimPrograms programs{pc, clock};
  SimNetwork networkPort{pc};
  SimApps appsPort{pc};
  // The lambda reads hasBattery through this, so a rig must stay where it was built and not be
  // copied or moved.
  Power power{{powerControl, battery, programs, env, [this] { return hasBattery; }, "example.org"}};
  Network network{{networkPort, programs, env, store.store}};
  Apps apps{appsPort};
};

std::string errorOf(const Result<void>& r) {
  return r ? "" : r.error().text;
}

TEST(SimControlsTest, ElevationAnswersAndAProgramThatNeverEnds) {
  struct Case {
    const char* name;
    const char* elevation;
    std::string error;
    std::chrono::seconds waited;
  } cases[] = {
      {"yes", R"({"answer": true})", "", std::chrono::seconds(0)},
      {"no", R"({"answer": false})", kPromptDeclined, std::chrono::seconds(0)},
      {"never ends", R"({"answer": true, "hangs": true})", kTimedOut, std::chrono::seconds(90)},
      {"netsh fails", R"({"answer": true, "exitCode": 1})",
       "Windows could not change the adapter (code 1)", std::chrono::seconds(0)},
  };
  // The elevation prompt appears exactly once in every row, whether it is declined, the program
  // fails or it never ends.
  for (const auto& c : cases) {
    SimRig rig(SimPc::fromJSON(
        Json{{"elevation", Json::parse(c.elevation)},
             {"network", {{"adapters", Json::array({{{"name", "Ethernet"}, {"type", 6}}})}}}}));
    // Time is measured on the fake clock, so the program that hangs uses up its 90 s limit without
    // the test waiting for real.
    const auto start = rig.clock.now();
    EXPECT_EQ(errorOf(rig.network.ctlEthernetSet("Ethernet", false)), c.error) << c.name;
    EXPECT_EQ(rig.clock.now() - start, c.waited) << c.name;
    EXPECT_EQ(rig.pc->events("elevation_prompt").size(), 1u) << c.name;
  }
}

TEST(SimControlsTest, ADisabledAdapterIsRememberedAndCanBeSwitchedOnAgain) {
  SimRig rig(SimPc::load(profilePath("desktop")));
  (void)rig.network.networkStatus();  // seen once while enabled
  // This works as a round trip only because of the status call above: that is when the adapter is
  // remembered. Once disabled it is still listed, as the last entry, with enabled set to false.
  ASSERT_TRUE(rig.network.ctlEthernetSet("Ethernet 2", false));
  Json status = rig.network.networkStatus();
  EXPECT_EQ(
      status["adapters"].back(),
      (Json{{"name", "Ethernet 2"}, {"type", "ethernet"}, {"up", false}, {"enabled", false}}));
  EXPECT_TRUE(rig.network.ctlEthernetSet("Ethernet 2", true));
  // Switched on again, the adapter must not be listed twice, once as found and once as remembered.
  EXPECT_EQ(rig.network.networkStatus()["adapters"].size(), 2u);
  // Never seen, so never remembered: a disabled adapter from before the agent.
  EXPECT_EQ(errorOf(rig.network.ctlEthernetSet("Ethernet 3", true)),
            "adapter \"Ethernet 3\" not found");
}

// The table answers "too small" the given number of times before it fits. After two such answers
// the third try succeeds and gives the one adapter; after three the reading gives up with an empty
// list.
TEST(SimControlsTest, TheTableMayAskForABiggerBuffer) {
  for (int overflows : {2, 3}) {
    SimRig rig(
        SimPc::fromJSON(Json{{"network",
                              {{"overflows", overflows},
                               {"adapters", Json::array({{{"name", "Wi-Fi"}, {"type", 71}}})}}}}));
    EXPECT_EQ(rig.network.adapters().size(), overflows == 2 ? 1u : 0u) << overflows;
  }
}

TEST(SimControlsTest, PowerOnTheProfiles) {
  SimRig laptop(SimPc::load(profilePath("laptop")));
  // Minutes go in and seconds are stored: 0 stays 0 for ac, and 2 becomes 120 for dc.
  ASSERT_TRUE(laptop.power.ctlDisplayTimeout(0, 2));
  EXPECT_EQ(laptop.pc->section("machine")["screenTimeout"], (Json{{"ac", 0}, {"dc", 120}}));
  auto health = laptop.power.ctlBatteryHealth();
  ASSERT_TRUE(health);
  EXPECT_EQ((*health)["health"], 87);
  EXPECT_TRUE(laptop.power.ctlLock());
  EXPECT_EQ(laptop.pc->events("lock").size(), 1u);

  SimRig desktop(SimPc::load(profilePath("desktop")), false);
  ASSERT_TRUE(desktop.power.ctlDisplayTimeout(5, 2));
  // Without a battery only the first value is applied: 5 minutes become 300 s, while dc reads 900
  // and not the 120 that 2 minutes would give.
  EXPECT_EQ(desktop.pc->section("machine")["screenTimeout"], (Json{{"ac", 300}, {"dc", 900}}));
  auto none = desktop.power.ctlBatteryHealth();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, kNoBattery);

  SimRig bare(SimPc::fromJSON(Json::object()));
  EXPECT_EQ(errorOf(bare.power.ctlDisplayTimeout(1, 1)), kCannotReadPlan);
  // The order of these calls matters. Nothing is pending yet, so there is nothing to cancel; the
  // shutdown below then makes a second one fail with the system's own text, and the last cancel
  // finds something to call off.
  EXPECT_EQ(errorOf(bare.power.ctlCancelShutdown()), kNoShutdownToCancel);
  ASSERT_TRUE(bare.power.ctlShutdown(0, false));
  EXPECT_EQ(errorOf(bare.power.ctlShutdown(10, true)),
            "A system shutdown has already been scheduled.(1190)");
  EXPECT_TRUE(bare.power.ctlCancelShutdown());
}

TEST(SimControlsTest, ClosingTakesTheWindowsOffTheDesktop) {
  SimRig rig(SimPc::load(profilePath("laptop")));
  auto before = rig.apps.ctlApps();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size(), 3u);
  // 5120 has to match chrome.exe in the laptop profile; the call returns the name of the program
  // it closed.
  auto closed = rig.apps.ctlCloseApp(5120);
  ASSERT_TRUE(closed);
  EXPECT_EQ(*closed, "chrome.exe");
  // The list is fetched anew, because before still holds the three entries from the earlier call.
  EXPECT_EQ(rig.apps.ctlApps()->size(), 2u);
  EXPECT_EQ(rig.pc->events("app_closed").size(), 1u);  // its hidden window is not asked
}

}  // namespace
}  // namespace vsk
