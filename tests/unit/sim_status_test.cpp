// The simulated machine behind the Linux build: both shipped profiles give a
// whole, sensible snapshot, and its processor times follow the clock.
#include "os/sim/status.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "controls/capability_probe.h"
#include "controls/status.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;

std::string profilePath(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "sim" / (name + ".json"))
      .string();
}

// The simulated PC's computer name and hibernation, as its other ports give them.
class SimFacts final : public SystemPort, public PowerPort {
 public:
  // Keeps a reference only, so the SimStatus has to outlive this object; the test declares it
  // first for that reason.
  explicit SimFacts(SimStatus& m) : m_(m) {}
  std::string computerName() override { return m_.computerName(); }
  // The snapshot test needs only the facts of these two ports, so the actions do nothing.
  void suspend(bool) override {}
  void monitorOff() override {}
  bool hibernateAllowed() override { return m_.hibernateAllowed(); }

 private:
  SimStatus& m_;
};

// Loads each shipped profile through the same StatusReader and compares the result with figures
// written out here. Editing a profile in sim therefore means editing its row too.
TEST(SimMachineTest, ProfilesGiveAWholeSnapshot) {
  struct Case {
    std::string profile;
    std::string computer;
    Json os;
    std::string cpu;
    int cores;
    double busyPercent;
    // These are compared as whole objects, so a surplus field fails as well: a PC without a
    // battery must report just "present" and "plugged", with no percentage.
    Json disks, battery, timeout;
    bool hibernate;
  };
  const Case cases[] = {
      {"laptop", "SIM-LAPTOP",
       Json::parse(R"({"name": "Windows 11 Pro", "display": "23H2", "build": "22631.4602"})"),
       "13th Gen Intel(R) Core(TM) i7-1355U", 12, 12,
       Json::parse(R"([{"drive": "C:", "total": 510770802688, "free": 187904819200}])"),
       Json::parse(R"({"present": true, "percent": 76, "charging": false, "plugged": false,
                       "saver": false})"),
       Json::parse(R"({"ac": 10, "dc": 5})"), true},
      {"desktop", "SIM-DESKTOP",
       Json::parse(R"({"name": "Windows 10 Pro", "display": "22H2", "build": "19045.4291"})"),
       "AMD Ryzen 7 5800X 8-Core Processor", 16, 5,
       Json::parse(R"([{"drive": "C:", "total": 1000202039296, "free": 412316860416},
                       {"drive": "E:", "total": 2000398934016, "free": 1099511627776}])"),
       Json::parse(R"({"present": false, "plugged": true})"),
       Json::parse(R"({"ac": 15, "dc": 15})"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    std::string error;
    auto pc = SimPc::load(profilePath(c.profile), &error);
    // Stops here when the profile does not load, since everything below uses pc; the loader's
    // error text goes into the failure message.
    ASSERT_NE(pc, nullptr) << error;
    test::FakeClock clock;
    test::FakeEnv env;
    // The user name comes from the environment, not from the profile.
    env.vars["USERNAME"] = "sim";
    SimStatus machine(pc, clock);
    SimFacts facts(machine);
    StatusReader status({machine, facts, env, clock});

    Json s = status.ctlStatus();
    EXPECT_EQ(s["computer"], c.computer);
    EXPECT_EQ(s["user"], "sim");
    EXPECT_EQ(s["os"], c.os);
    EXPECT_EQ(s["cpu"]["name"], c.cpu);
    EXPECT_EQ(s["cpu"]["cores"], c.cores);
    // The usage is a computed fraction, so it is allowed to be off by 0.15 points: the laptop
    // passes from 11.85 to 12.15.
    EXPECT_NEAR(s["cpu"]["usage"].get<double>(), c.busyPercent, 0.15);
    // Memory and uptime are checked for sensible bounds only, so a profile may change these
    // figures freely within them.
    EXPECT_GT(s["ram"]["total"].get<uint64_t>(), s["ram"]["used"].get<uint64_t>());
    EXPECT_GT(s["ram"]["used"].get<uint64_t>(), 0u);
    EXPECT_EQ(s["disks"], c.disks);
    EXPECT_EQ(s["battery"], c.battery);
    EXPECT_GT(s["uptime"].get<uint64_t>(), 3600u);
    EXPECT_EQ(s["timeout"], c.timeout);
    EXPECT_EQ(status.osName(),
              c.os["name"].get<std::string>() + " " + c.os["display"].get<std::string>());

    // A capability is listed only when the machine has it. Counting, rather than searching, also
    // catches a name listed twice: the laptop must give one of each, the desktop none.
    auto caps = ctlCaps(CapsProbe{status, facts, nullptr, {}});
    EXPECT_EQ(std::ranges::count(caps, "battery"), c.battery["present"] == true ? 1 : 0);
    EXPECT_EQ(std::ranges::count(caps, "hibernate"), c.hibernate ? 1 : 0);
  }
}

TEST(SimMachineTest, ProcessorTimesAndUpTimeFollowTheClockAndTheProfile) {
  auto pc = SimPc::fromJSON(Json::parse(R"({"machine": {
      "processors": 4, "busy": 0.25, "uptimeMs": 5000,
      "registry": {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion": {"CurrentBuild": "22631"}}
  }})"));
  test::FakeClock clock;
  SimStatus machine(pc, clock);

  // The times are running totals with no meaningful start, so the test looks only at the
  // differences between two readings.
  auto first = machine.systemTimes();
  clock.advance(2s);
  auto second = machine.systemTimes();
  ASSERT_TRUE(first && second);
  // 2 s on 4 processors, in 100 ns units: a quarter busy, kernel time including idle.
  EXPECT_EQ(second->idle - first->idle, 60'000'000u);
  // 2 s on 4 processors is 8 s of processor time, or 80,000,000 units. Idle is already part of
  // kernel time, so adding it again would give 140,000,000.
  EXPECT_EQ((second->kernel + second->user) - (first->kernel + first->user), 80'000'000u);
  // The profile's 5000 ms at the start plus the 2000 ms the clock moved.
  EXPECT_EQ(machine.tickCount(), 7000u);

  // The load changes at the same clock instant as the second reading, so the whole next second is
  // fully busy and idle must stand still. Applying the new load to the time already counted would
  // make idle fall.
  pc->change("machine", [](Json& m) { m["busy"] = 1.0; });
  clock.advance(1s);
  auto third = machine.systemTimes();
  EXPECT_EQ(third->idle, second->idle);

  auto key = machine.openLocalMachineKey("software\\microsoft\\windows nt\\currentversion",
                                         kKeyQueryValue);
  ASSERT_NE(key, nullptr) << "key paths compare without regard to case";
  EXPECT_EQ(key->readString("currentbuild"), "22631");
  // The value is the text "22631". It is not converted, although its digits would make a number.
  EXPECT_EQ(key->readInteger("CurrentBuild"), std::nullopt) << "a text is no integer";
  EXPECT_EQ(machine.openLocalMachineKey("SOFTWARE\\Nothing", kKeyQueryValue), nullptr);
  // The profile names neither battery nor timeouts, and the answer is then no value at all rather
  // than zeros.
  EXPECT_EQ(machine.powerStatus(), std::nullopt);
  EXPECT_EQ(machine.screenTimeouts(), std::nullopt);
}

}  // namespace
}  // namespace vsk
