// Capabilities: what the probe finds (the fixed names, then each tested name in
// its place), the list kept for five minutes, and the name each command needs.
#include "controls/capability_probe.h"

#include <gtest/gtest.h>

#include <set>

#include "commands/capabilities.h"
#include "commands/catalogue.h"
#include "commands/labels.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

// Only the power status matters to the probe; everything else reads as absent.
class BatteryMachine final : public StatusPort {
 public:
  // Left empty, the probe gets no power reading and leaves "battery" out; setBattery fills it.
  std::optional<PowerStatus> power;
  std::unique_ptr<RegistryKey> openLocalMachineKey(std::string_view, uint32_t) override {
    return nullptr;
  }
  std::optional<SystemTimes> systemTimes() override { return std::nullopt; }
  Memory memoryStatus() override { return {}; }
  uint32_t logicalDrives() override { return 0; }
  unsigned driveType(std::string_view) override { return 1; }
  std::optional<DiskSpace> diskFreeSpace(std::string_view) override { return std::nullopt; }
  std::optional<PowerStatus> powerStatus() override { return power; }
  uint64_t tickCount() override { return 0; }
  std::optional<ScreenTimeouts> screenTimeouts() override { return std::nullopt; }
  unsigned processorCount() override { return 1; }
};

class FakePower final : public PowerPort {
 public:
  bool hibernate = false;
  void suspend(bool) override {}
  void monitorOff() override {}
  bool hibernateAllowed() override { return hibernate; }
};

// The tests compare whole vectors, so the order counts as much as the names: a fixed name added to
// or moved in the probe has to change here as well.
const std::vector<std::string> kFixed = {"volume", "open",        "power",  "apps", "timeout",
                                         "media",  "display_off", "theme",  "find", "message",
                                         "url",    "clipboard",   "recycle"};

// Expected lists are built this way because tested names come after the complete fixed block. For
// example, fixedThen({"mic"}) ends in "recycle", "mic".
std::vector<std::string> fixedThen(std::vector<std::string> more) {
  auto all = kFixed;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

class CapsProbeTest : public ::testing::Test {
 protected:
  BatteryMachine machine;
  test::FakeSystem system;
  test::FakeEnv env;
  test::FakeClock clock;
  StatusReader status{{machine, system, env, clock}};
  FakePower power;
  std::vector<std::string> knownEth;
  // Counts calls of the reader, so a test can prove that the remembered adapters were not asked
  // for at all.
  int knownEthReads = 0;

  // Makes a new probe at each call. The reader lambda goes through the fixture, so a change to
  // knownEth is seen the next time it is read.
  CapsProbe probe(CapsTests tests) {
    return CapsProbe{status, power,
                     [this] {
                       ++knownEthReads;
                       return knownEth;
                     },
                     std::move(tests)};
  }
  // Every test is present and says no. This differs from an empty CapsTests, where no test is set;
  // the probe has to treat both as "not there".
  static CapsTests allFailing() {
    auto no = [] { return false; };
    return CapsTests{no, no, no, no, no, no};
  }
  void setBattery() { machine.power = StatusPort::PowerStatus{0, 1, 76, 0}; }
};

TEST_F(CapsProbeTest, UntestedControlsLeaveOnlyTheFixedNames) {
  // Three ways to have nothing extra give the same list: tests not set, tests that fail, and no
  // reader for the remembered adapters. The last passes nullptr, so the probe must check the
  // reader before calling it.
  EXPECT_EQ(ctlCaps(probe({})), kFixed);
  EXPECT_EQ(ctlCaps(probe(allFailing())), kFixed);
  EXPECT_EQ(ctlCaps(CapsProbe{status, power, nullptr, {}}), kFixed)
      << "no way to read the remembered adapters";
}

TEST_F(CapsProbeTest, EachPassingTestAddsItsNames) {
  // One row is one thing the PC has: pass switches on just that, either in the tests or in the
  // fixture, and added holds the names it must bring. Wi-Fi is the row that brings two, and
  // Ethernet can come from a live test or from a remembered adapter.
  struct Case {
    std::string what;
    std::function<void(CapsTests&)> pass;
    std::vector<std::string> added;
  };
  auto yes = [] { return true; };
  const Case cases[] = {
      {"microphone", [&](CapsTests& t) { t.mic = yes; }, {"mic"}},
      {"two sound outputs", [&](CapsTests& t) { t.audioOut = yes; }, {"audio_out"}},
      {"a readable screen", [&](CapsTests& t) { t.brightness = yes; }, {"brightness"}},
      {"Wi-Fi client", [&](CapsTests& t) { t.wifi = yes; }, {"wifi", "wifi_radio"}},
      {"Bluetooth radio", [&](CapsTests& t) { t.bluetooth = yes; }, {"bluetooth"}},
      {"Ethernet adapter", [&](CapsTests& t) { t.ethernetAdapter = yes; }, {"ethernet"}},
      {"remembered Ethernet adapter", [&](CapsTests&) { knownEth = {"Ethernet 2"}; }, {"ethernet"}},
      {"battery", [&](CapsTests&) { setBattery(); }, {"battery"}},
      {"hibernation", [&](CapsTests&) { power.hibernate = true; }, {"hibernate"}},
  };
  // Rows share the fixture, so each starts from a machine with nothing. Without the resets the
  // battery set by one row would still be there for the hibernation row, which would then get
  // "battery" and "hibernate" instead of "hibernate" alone.
  for (const auto& c : cases) {
    knownEth.clear();
    machine.power.reset();
    power.hibernate = false;
    CapsTests tests = allFailing();
    c.pass(tests);
    EXPECT_EQ(ctlCaps(probe(tests)), fixedThen(c.added)) << c.what;
  }
}

TEST_F(CapsProbeTest, EverythingPassingKeepsTheOrder) {
  auto yes = [] { return true; };
  setBattery();
  power.hibernate = true;
  EXPECT_EQ(ctlCaps(probe(CapsTests{yes, yes, yes, yes, yes, yes})),
            fixedThen({"mic", "audio_out", "brightness", "wifi", "wifi_radio", "bluetooth",
                       "ethernet", "battery", "hibernate"}));
  // The remembered adapters are only a second chance: once the live Ethernet test passes, the
  // reader must not be called.
  EXPECT_EQ(knownEthReads, 0) << "a listed adapter needs no remembered one";
}

// A command whose capability the probe never reports would be refused on every
// PC, whatever it has.
TEST_F(CapsProbeTest, EveryCommandNeedsANameThatAPCCanHave) {
  auto yes = [] { return true; };
  setBattery();
  power.hibernate = true;
  // The list goes through Caps rather than straight from the probe, because Caps puts "status" in
  // front and a command may need that name too.
  Caps caps(clock, [&] { return ctlCaps(probe(CapsTests{yes, yes, yes, yes, yes, yes})); });
  const std::vector<std::string> all = caps.caps();
  const std::set<std::string> reportable(all.begin(), all.end());
  // A fixed count makes the test fail when a command is added or dropped, so that whoever does it
  // looks at the name capFor gives it.
  ASSERT_EQ(commandLabels().size(), 33u);
  for (const auto& [command, label] : commandLabels()) {
    EXPECT_TRUE(reportable.contains(capFor(command))) << command << " needs " << capFor(command);
  }

  // Where the order of the rules or a shared name matters: an exact name before
  // a wider rule, two commands on one name, and the fallback.
  const std::pair<std::string_view, std::string_view> rules[] = {
      {"wifi.radio", "wifi_radio"}, {"wifi.scan", "wifi"},       {"power.hibernate", "hibernate"},
      {"power.lock", "power"},      {"power.shutdown", "power"}, {"apps.list", "apps"},
      {"app.close", "apps"},        {"not.a.command", "power"},
  };
  // "wifi.radio" also begins with "wifi.", so a prefix rule tried first would answer "wifi". An
  // unknown command gets "power" instead of an empty name.
  for (const auto& [command, cap] : rules) EXPECT_EQ(capFor(command), cap) << command;
}

TEST(Capabilities, ProbedOnceInFiveMinutesWithStatusFirst) {
  test::FakeClock clock;
  int probes = 0;
  // The counter tells a kept list from a new probe, since both would return the same names.
  Caps caps(clock, [&] {
    ++probes;
    return std::vector<std::string>{"open", "power"};
  });
  EXPECT_EQ(caps.caps(), (std::vector<std::string>{"status", "open", "power"}));
  clock.stepWall(-std::chrono::hours(1));  // the five minutes are counted on the steady clock
  // Exactly 300 seconds is still inside the time the list is kept, so the next two questions use
  // the first probe.
  clock.advance(std::chrono::seconds(300));
  EXPECT_TRUE(caps.hasCap("open"));
  // Names are matched whole; the beginning of a listed name does not count.
  EXPECT_FALSE(caps.hasCap("ope"));
  EXPECT_EQ(probes, 1);
  // At 301 seconds the list is too old, and the call that finds it so runs the probe again.
  clock.advance(std::chrono::seconds(1));
  caps.caps();
  EXPECT_EQ(probes, 2);
}

}  // namespace
}  // namespace vsk
