// The status snapshot and its readers over a fake machine: Windows naming, the
// processor figures, disks, battery, screen time-out and the snapshot's shape.
#include "controls/status.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <variant>

#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;
using Value = std::variant<std::string, uint64_t>;
using Values = std::map<std::string, Value>;

// Answers typed reads from a map. A value stored as the other type reads as nullopt, exactly like
// a missing name, and the case with a text UBR rests on that.
class FakeKey final : public RegistryKey {
 public:
  // The map is taken by value and moved in, so an open key keeps the values it had when it was
  // opened, whatever a test later puts in the registry.
  explicit FakeKey(Values values) : values_(std::move(values)) {}
  std::optional<std::string> readString(std::string_view name) override {
    auto it = values_.find(std::string(name));
    // The type must be checked before std::get, which throws std::bad_variant_access when the
    // variant holds the other type.
    if (it == values_.end() || !std::holds_alternative<std::string>(it->second))
      return std::nullopt;
    return std::get<std::string>(it->second);
  }
  std::optional<uint64_t> readInteger(std::string_view name) override {
    auto it = values_.find(std::string(name));
    if (it == values_.end() || !std::holds_alternative<uint64_t>(it->second)) return std::nullopt;
    return std::get<uint64_t>(it->second);
  }

 private:
  Values values_;
};

// A test fills the public fields and the overrides hand them out. The reader works on this very
// object, so a field changed after the reader is made shows in its next read, unless the reader
// kept the earlier answer. The counters let a test tell a kept answer from a repeated read.
class FakeMachine final : public StatusPort {
 public:
  std::map<std::string, Values> registry;  // a path not here cannot be opened
  // Holds the access mask of the latest attempt for a path, including attempts that failed.
  std::map<std::string, uint32_t> openedWith;
  // Counts attempts to open, not successes, so a missing key that is tried again would show here.
  std::map<std::string, int> opens;
  std::vector<std::optional<SystemTimes>> times;  // one per call; the last repeats
  // Goes on counting after the list is used up, but stays at 0 while times is empty, because
  // systemTimes returns before the increment.
  size_t timesCalls = 0;
  Memory memory{16'000, 6'000};
  struct Drive {
    unsigned type;
    std::optional<DiskSpace> space;
  };
  std::map<char, Drive> drives;
  // Joined into the drive mask as it is, for bits that have no entry in drives.
  uint32_t extraDriveBits = 0;
  std::optional<PowerStatus> power;
  uint64_t ticks = 0;
  std::optional<ScreenTimeouts> timeouts;
  unsigned processors = 8;
  int processorCalls = 0;

  std::unique_ptr<RegistryKey> openLocalMachineKey(std::string_view path,
                                                   uint32_t access) override {
    // Both records are written before the lookup, so a path that cannot be opened still leaves its
    // mask and its count.
    openedWith[std::string(path)] = access;
    ++opens[std::string(path)];
    auto it = registry.find(std::string(path));
    if (it == registry.end()) return nullptr;
    return std::make_unique<FakeKey>(it->second);
  }
  std::optional<SystemTimes> systemTimes() override {
    // Without this check times.size() - 1 would wrap round to a huge index and the read below
    // would run off the vector.
    if (times.empty()) return std::nullopt;
    // The index stops at the last reading: with three readings the fourth call takes min(3, 2) =
    // 2, so idle and total no longer move and the reader sees that no time passed.
    return times[std::min(timesCalls++, times.size() - 1)];
  }
  Memory memoryStatus() override { return memory; }
  uint32_t logicalDrives() override {
    uint32_t mask = extraDriveBits;
    // Bit 0 stands for A:, so 'C' sets bit 2. Keys must be capital letters; 'a' - 'A' is 32, one
    // more than the mask can be shifted by.
    for (const auto& [letter, d] : drives) mask |= uint32_t{1} << (letter - 'A');
    return mask;
  }
  unsigned driveType(std::string_view root) override {
    auto it = drives.find(root[0]);
    return it == drives.end() || root.substr(1) != ":\\" ? 1 : it->second.type;
  }
  // Looks at the letter alone. nullopt comes back both for an unknown drive and for a known one
  // whose size was set as unreadable.
  std::optional<DiskSpace> diskFreeSpace(std::string_view root) override {
    auto it = drives.find(root[0]);
    return it == drives.end() ? std::nullopt : it->second.space;
  }
  std::optional<PowerStatus> powerStatus() override { return power; }
  uint64_t tickCount() override { return ticks; }
  std::optional<ScreenTimeouts> screenTimeouts() override { return timeouts; }
  unsigned processorCount() override {
    ++processorCalls;
    return processors;
  }
};

// Gives each test fresh fakes but no reader: making a reader already counts the processors, and
// several tests need more than one reader over the same machine.
class StatusTest : public ::testing::Test {
 protected:
  FakeMachine machine;
  test::FakeSystem system;
  test::FakeEnv env;
  test::FakeClock clock;

  // Replaces the whole key, so values from an earlier call do not linger when the new set leaves
  // them out.
  void setVersion(Values v) { machine.registry[kVersionKey] = std::move(v); }
  void setCpuName(std::string name) {
    machine.registry[kProcessorKey] = Values{{"ProcessorNameString", std::move(name)}};
  }
};

// The product name turns from 10 to 11 at build 22000 and stays at 21999, whatever the registry
// itself calls the system. The revision is joined to the build with a dot only when it is a number
// other than 0.
TEST_F(StatusTest, WinVersionNamesWindows11AndJoinsTheUpdateRevision) {
  struct Case {
    std::string what;
    Values values;
    WinVersion want;
  };
  const Case cases[] = {
      {"first Windows 11 build",
       {{"ProductName", "Windows 10 Pro"},
        {"DisplayVersion", "21H2"},
        {"CurrentBuild", "22000"},
        {"UBR", uint64_t{3155}}},
       {"Windows 11 Pro", "21H2", "22000.3155"}},
      {"last Windows 10 build keeps its name",
       {{"ProductName", "Windows 10 Pro"},
        {"DisplayVersion", "21H2"},
        {"CurrentBuild", "21999"},
        {"UBR", uint64_t{1}}},
       {"Windows 10 Pro", "21H2", "21999.1"}},
      {"only the first occurrence is renamed",
       {{"ProductName", "Windows 10 Home Windows 10"}, {"CurrentBuild", "22631"}},
       {"Windows 11 Home Windows 10", "", "22631"}},
      {"UBR 0 leaves the build alone",
       {{"ProductName", "Windows 10 Pro"}, {"CurrentBuild", "19045"}, {"UBR", uint64_t{0}}},
       {"Windows 10 Pro", "", "19045"}},
      {"UBR of the wrong type counts as missing",
       {{"ProductName", "Windows 10 Pro"}, {"CurrentBuild", "19045"}, {"UBR", "4291"}},
       {"Windows 10 Pro", "", "19045"}},
      {"ReleaseId stands in for an empty DisplayVersion",
       {{"ProductName", "Windows 10 Pro"},
        {"DisplayVersion", ""},
        {"ReleaseId", "2009"},
        {"CurrentBuild", "19042"}},
       {"Windows 10 Pro", "2009", "19042"}},
      {"DisplayVersion wins over ReleaseId",
       {{"ProductName", "Windows 10 Pro"},
        {"DisplayVersion", "22H2"},
        {"ReleaseId", "2009"},
        {"CurrentBuild", "19045"}},
       {"Windows 10 Pro", "22H2", "19045"}},
      {"a build that is not a number renames nothing",
       {{"ProductName", "Windows 10 Pro"}, {"CurrentBuild", "22631a"}, {"UBR", uint64_t{5}}},
       {"Windows 10 Pro", "", "22631a.5"}},
      {"Wine's answer",
       {{"ProductName", "Microsoft Windows 7"}, {"CurrentBuild", "7601"}},
       {"Microsoft Windows 7", "", "7601"}},
      {"a key without values", {}, {"", "", ""}},
  };
  for (const auto& c : cases) {
    setVersion(c.values);
    // A new reader for each case, because a reader keeps the version it has read and would answer
    // later cases with the first one.
    StatusReader r({machine, system, env, clock});
    EXPECT_EQ(r.winVersion(), c.want) << c.what;
  }
  // The 64-bit flag asks Windows for the 64-bit view of the registry, so a 32-bit process would
  // not be sent to the redirected copy of the key.
  EXPECT_EQ(machine.openedWith[kVersionKey], kKeyQueryValue | kKeyWow64_64Key);
}

// A missing key differs from an empty one: here the name falls back to "Windows", while a key that
// opens but holds no values gives an empty name.
TEST_F(StatusTest, WinVersionWithoutTheKeyIsPlainWindows) {
  StatusReader r({machine, system, env, clock});
  EXPECT_EQ(r.winVersion(), (WinVersion{"Windows", "", ""}));
  EXPECT_EQ(r.osName(), "Windows");
}

TEST_F(StatusTest, OsNameJoinsNameAndDisplayAndKeepsTheFirstNonEmptyAnswer) {
  StatusReader r({machine, system, env, clock});
  // The key must exist but be empty. Were it left out, the name would be "Windows" and the case of
  // an empty answer would not be reached.
  setVersion({});
  EXPECT_EQ(r.osName(), "") << "an empty name is not kept";

  setVersion({{"ProductName", "Windows 10 Pro"}, {"CurrentBuild", "22631"}});
  EXPECT_EQ(r.osName(), "Windows 11 Pro") << "no blank for a missing display version";

  // This set has no CurrentBuild, so nothing is renamed: a reader that looked again would say
  // "Windows 10 Home 22H2", which the fresh reader below does.
  setVersion({{"ProductName", "Windows 10 Home"}, {"DisplayVersion", "22H2"}});
  EXPECT_EQ(r.osName(), "Windows 11 Pro") << "kept for the life of the reader";

  StatusReader fresh({machine, system, env, clock});
  EXPECT_EQ(fresh.osName(), "Windows 10 Home 22H2");
}

// Each run of blanks, tabs and line ends becomes one blank and both ends are trimmed, so a name of
// blanks only ends up empty, the same as a missing key.
TEST_F(StatusTest, CpuNameCollapsesWhiteSpace) {
  struct Case {
    std::optional<std::string> stored;
    std::string want;
  };
  const Case cases[] = {
      {"Intel(R) Core(TM) i7-1355U", "Intel(R) Core(TM) i7-1355U"},
      {"AMD Ryzen 7 5800X 8-Core Processor             ", "AMD Ryzen 7 5800X 8-Core Processor"},
      {"       Intel(R)  Core(TM)\ti5-2500 CPU @\r\n3.30GHz",
       "Intel(R) Core(TM) i5-2500 CPU @ 3.30GHz"},
      {"   ", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Removes the name left by the case before; otherwise the case without a stored name would
    // read that one.
    machine.registry.erase(kProcessorKey);
    if (c.stored) setCpuName(*c.stored);
    StatusReader r({machine, system, env, clock});
    EXPECT_EQ(r.cpuName(), c.want) << c.stored.value_or("(no key)");
  }
  // The last case has no key, yet its mask is here because the fake notes it before looking the
  // path up. The exact comparison also shows that no 64-bit flag is asked for on this key.
  EXPECT_EQ(machine.openedWith[kProcessorKey], kKeyQueryValue);
}

// The share is the growth of the total less the growth of idle, divided by the growth of the
// total. With 6254 idle of 10000 that is 3746 busy, or 37.46 %, and the second decimal is dropped
// to give 37.4.
TEST(CpuUsageMaths, IsTheBusyShareCutToOneDecimal) {
  struct Case {
    std::string what;
    uint64_t prevIdle, prevTotal, idle, total;
    double want;
  };
  // Two rows guard the arithmetic: a total that did not grow would mean dividing by zero, and 1500
  // idle of 1000 would wrap below zero in unsigned numbers. Both must give 0. In the tiny row 1
  // busy of 100000 is 0.001 %, which has nothing left at one decimal.
  const Case cases[] = {
      {"37.46 is cut, not rounded", 0, 0, 6254, 10000, 37.4},
      {"only the differences count", 5000, 90000, 5000 + 6254, 90000 + 10000, 37.4},
      {"fully busy", 100, 200, 100, 1200, 100},
      {"fully idle", 100, 200, 1100, 1200, 0},
      {"no time passed", 700, 900, 800, 900, 0},
      {"idle grew more than the total", 0, 0, 1500, 1000, 0},
      {"a tiny share cuts to 0", 0, 0, 99999, 100000, 0},
      {"a half", 0, 0, 1, 2, 50},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(usageBetween(c.prevIdle, c.prevTotal, c.idle, c.total), c.want) << c.what;
}

// The three numbers of a reading are idle, kernel and user. As idle is part of kernel, the total
// is kernel plus user: 4000, then 5000, then 6000. Adding idle as well would count it twice and
// make every share wrong.
TEST_F(StatusTest, CpuUsageWaitsOnlyOnTheFirstCallAndMeasuresSinceTheLastOne) {
  using T = StatusPort::SystemTimes;
  // Kernel time includes idle time.
  machine.times = {T{1000, 3000, 1000}, T{1750, 3900, 1100}, T{2000, 4500, 1500}};
  StatusReader r({machine, system, env, clock});

  // The first call has nothing to compare with, so it takes a reading, sleeps 400 ms and takes a
  // second one. Both readings are used up here.
  EXPECT_DOUBLE_EQ(r.cpuUsage(), 25);  // 750 idle of 1000
  EXPECT_EQ(clock.slept(), (std::vector<std::chrono::nanoseconds>{400ms}));
  EXPECT_DOUBLE_EQ(r.cpuUsage(), 75);  // 250 idle of 1000, since the second reading
  // Still the one sleep from the first call: later calls compare with the reading the call before
  // them left behind.
  EXPECT_EQ(clock.slept().size(), 1u);
  EXPECT_DOUBLE_EQ(r.cpuUsage(), 0) << "no time passed since the last call";
  // Two readings for the first call and one for each of the two after it.
  EXPECT_EQ(machine.timesCalls, 4u);
}

// With times left empty the very first reading fails, and the reader gives up before the sleep, as
// there would be nothing to compare afterwards.
TEST_F(StatusTest, CpuUsageIsZeroWithoutWaitingWhenTimesCannotBeRead) {
  StatusReader r({machine, system, env, clock});
  EXPECT_DOUBLE_EQ(r.cpuUsage(), 0);
  EXPECT_TRUE(clock.slept().empty());
}

// A drive is listed only if its type is 3 and its size can be read and is not 0. Floppy, DVD and
// USB stick fall out by type, E: and F: by size.
TEST_F(StatusTest, DisksListFixedDrivesWithASizeInLetterOrder) {
  using D = StatusPort::DiskSpace;
  machine.drives = {
      {'A', {2, D{1'440'000, 0}}},       // floppy: removable
      {'C', {3, D{500'000, 120'000}}},   // total is the third argument, free the fourth
      {'D', {5, D{4'700'000, 0}}},       // DVD
      {'E', {3, D{0, 0}}},               // fixed, but no size
      {'F', {3, std::nullopt}},          // fixed, size unreadable
      {'G', {2, D{32'000'000, 1'000}}},  // USB stick
      {'Z', {3, D{9'000, 8'000}}},
  };
  // Bit 26 would be the character after 'Z', which is '['. It names no drive and must add no
  // entry.
  machine.extraDriveBits = uint32_t{1} << 26;  // past Z:
  StatusReader r({machine, system, env, clock});
  // JSON arrays compare in order, so this checks the letter order as well as the contents.
  EXPECT_EQ(r.disks(), Json::parse(R"([{"drive": "C:", "total": 500000, "free": 120000},
                                       {"drive": "Z:", "total": 9000, "free": 8000}])"));

  machine.drives = {{'D', {5, D{4'700'000, 0}}}, {'E', {2, D{16'000'000, 1'000}}}};
  // An empty array is not the same JSON as null; whoever reads the snapshot can always loop over
  // the list.
  EXPECT_EQ(r.disks(), Json::array()) << "a DVD and a USB stick are no disks";
}

// The four numbers are the power line state, the battery flags, the percentage and the saver flag.
// Flag 128 means no battery, and 255 in the flags or the percentage means unknown; each of these
// gives the short form. Otherwise charging follows bit 8, plugged needs a power line state of
// exactly 1, and saver looks at bit 0.
TEST(BatteryForms, FollowThePowerStatusBytes) {
  using P = StatusPort::PowerStatus;
  // Without a usable battery the form says plugged whatever the power line byte holds, as the row
  // with 0 there shows.
  const Json none = {{"present", false}, {"plugged", true}};
  auto present = [](int percent, bool charging, bool plugged, bool saver) {
    return Json{{"present", true},
                {"percent", percent},
                {"charging", charging},
                {"plugged", plugged},
                {"saver", saver}};
  };
  struct Case {
    std::string what;
    std::optional<P> status;
    Json want;
  };
  const Case cases[] = {
      {"call failed", std::nullopt, none},
      {"no system battery", P{1, 128, 255, 0}, none},
      {"no system battery, on battery power", P{0, 128, 50, 0}, none},
      {"status unknown", P{1, 255, 80, 0}, none},
      {"percent unknown", P{0, 1, 255, 0}, none},
      {"discharging", P{0, 1, 76, 0}, present(76, false, false, false)},
      {"charging bit with high", P{1, 8 | 1, 80, 0}, present(80, true, true, false)},
      {"low, not charging", P{1, 2, 15, 0}, present(15, false, true, false)},
      {"battery saver", P{0, 4, 3, 1}, present(3, false, false, true)},
      {"only bit 0 means saver", P{0, 0, 50, 2}, present(50, false, false, false)},
      {"AC status unknown is not plugged", P{255, 0, 100, 0}, present(100, false, false, false)},
  };
  for (const auto& c : cases) EXPECT_EQ(batteryFrom(c.status), c.want) << c.what;
}

// Seconds are divided by 60 and the rest is dropped: 90 gives 1, 119 gives 1 and 59 gives 0. A
// time-out below a minute therefore looks the same as a stored 0.
TEST_F(StatusTest, ScreenTimeoutIsInWholeMinutesOrAbsent) {
  using S = StatusPort::ScreenTimeouts;
  // One reader serves all cases, which shows that the time-outs are read anew on each call, unlike
  // the version and the processor name.
  StatusReader r({machine, system, env, clock});
  struct Case {
    std::optional<S> seconds;
    std::optional<Json> want;
  };
  const Case cases[] = {
      {S{90, 0}, Json{{"ac", 1}, {"dc", 0}}},
      {S{600, 300}, Json{{"ac", 10}, {"dc", 5}}},
      {S{59, 119}, Json{{"ac", 0}, {"dc", 1}}},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    machine.timeouts = c.seconds;
    EXPECT_EQ(r.screenTimeout(), c.want);
    // When the time-outs cannot be read the key is left out altogether, not written as null.
    EXPECT_EQ(r.ctlStatus().contains("timeout"), c.want.has_value());
  }
}

TEST(SnapshotTime, HasWholeSecondsAndTheOffset) {
  // The 999 ms are dropped, not rounded, or each text below would end in second 01.
  Time t{std::chrono::seconds(1'800'000'000) + 999ms};
  EXPECT_EQ(snapshotTime(t, 0), "2027-01-15T08:00:00Z");
  EXPECT_EQ(snapshotTime(t, 3600), "2027-01-15T09:00:00+01:00");
  // The offset is -16200 seconds, so 08:00 becomes 03:30. Hours and minutes of a negative offset
  // share the one sign.
  EXPECT_EQ(snapshotTime(t, -4 * 3600 - 1800), "2027-01-15T03:30:00-04:30");
}

TEST_F(StatusTest, SnapshotHoldsTheMachineFigures) {
  setVersion({{"ProductName", "Windows 10 Pro"},
              {"DisplayVersion", "23H2"},
              {"CurrentBuild", "22631"},
              {"UBR", uint64_t{4602}}});
  setCpuName("Intel(R)  Core(TM) i7");
  // The first processor figure needs two readings. Between them the total grows by 800 + 200 =
  // 1000 and idle by 600, which leaves 40 % busy.
  machine.times = {StatusPort::SystemTimes{0, 0, 0},
                   StatusPort::SystemTimes{600, 800, 200}};  // 60 % idle
  // Total, then free. The snapshot reports used memory, so 17179869184 - 7301444608 = 9878424576
  // is expected below.
  machine.memory = {17'179'869'184, 7'301'444'608};
  machine.drives = {{'C', {3, StatusPort::DiskSpace{1000, 400}}}};
  machine.power = StatusPort::PowerStatus{1, 128, 255, 0};
  // Ticks are milliseconds; the snapshot cuts them to 12345 whole seconds.
  machine.ticks = 12'345'999;
  machine.timeouts = StatusPort::ScreenTimeouts{600, 300};
  env.vars["USERNAME"] = "ada";
  clock.advance(250ms);  // a fraction that the time leaves out

  StatusReader r({machine, system, env, clock});
  Json s = r.ctlStatus();

  std::set<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.insert(k);
  // Compares the whole set, so a key too many fails as well as a missing one. No other areas are
  // passed to this reader, so none of their keys appear.
  EXPECT_EQ(keys, (std::set<std::string>{"time", "computer", "user", "os", "cpu", "ram", "disks",
                                         "battery", "uptime", "timeout"}));
  // Read before the processor sample's wait.
  Time at = Time{std::chrono::seconds(1'800'000'000)};
  // The offset is taken from the machine that runs the test, which keeps the check true in any
  // time zone.
  EXPECT_EQ(s["time"], snapshotTime(at, localOffsetSeconds(at)));
  EXPECT_EQ(s["computer"], "DESKTOP-7Q2");
  EXPECT_EQ(s["user"], "ada");
  EXPECT_EQ(s["os"], Json::parse(R"({"name": "Windows 11 Pro", "display": "23H2",
                                     "build": "22631.4602"})"));
  EXPECT_EQ(s["cpu"], Json::parse(R"({"name": "Intel(R) Core(TM) i7", "cores": 8,
                                      "usage": 40.0})"));
  EXPECT_EQ(s["ram"], Json::parse(R"({"total": 17179869184, "used": 9878424576})"));
  EXPECT_EQ(s["disks"], Json::parse(R"([{"drive": "C:", "total": 1000, "free": 400}])"));
  EXPECT_EQ(s["battery"], Json::parse(R"({"present": false, "plugged": true})"));
  EXPECT_EQ(s["uptime"], 12345);
  EXPECT_EQ(s["timeout"], Json::parse(R"({"ac": 10, "dc": 5})"));
}

// Nearly everything stays in the snapshot with an empty text, a 0 or an empty list when its source
// fails, so readers need not check for those keys. The screen time-out is the exception and
// disappears.
TEST_F(StatusTest, SnapshotFallsBackForWhatCannotBeRead) {
  system.name = "";
  machine.memory = {0, 0};
  StatusReader r({machine, system, env, clock});
  Json s = r.ctlStatus();
  EXPECT_EQ(s["computer"], "");
  EXPECT_EQ(s["user"], "");
  EXPECT_EQ(s["os"], Json::parse(R"({"name": "Windows", "display": "", "build": ""})"));
  EXPECT_EQ(s["cpu"]["name"], "");
  EXPECT_EQ(s["cpu"]["usage"], 0.0);
  EXPECT_EQ(s["ram"], Json::parse(R"({"total": 0, "used": 0})"));
  EXPECT_EQ(s["disks"], Json::array());
  EXPECT_EQ(s["battery"], Json::parse(R"({"present": false, "plugged": true})"));
  EXPECT_FALSE(s.contains("timeout"));
}

// The registry is changed between two snapshots of one reader. The second must still show the
// first answers, and only forgetFixedFacts makes the reader open the keys again.
TEST_F(StatusTest, VersionAndProcessorAreReadAgainOnlyWhenForgotten) {
  setVersion({{"ProductName", "Windows 10 Pro"}, {"CurrentBuild", "19045"}, {"UBR", uint64_t{1}}});
  setCpuName("Old CPU");
  StatusReader r({machine, system, env, clock});
  (void)r.ctlStatus();
  setVersion({{"ProductName", "Windows 10 Pro"}, {"CurrentBuild", "19045"}, {"UBR", uint64_t{2}}});
  setCpuName("New CPU");
  Json kept = r.ctlStatus();
  EXPECT_EQ(kept["os"]["build"], "19045.1");
  EXPECT_EQ(kept["cpu"]["name"], "Old CPU");
  // These counts must be checked before forgetFixedFacts, as the snapshot after it opens both keys
  // once more.
  EXPECT_EQ(machine.opens[kVersionKey], 1);
  EXPECT_EQ(machine.opens[kProcessorKey], 1);

  r.forgetFixedFacts();
  Json fresh = r.ctlStatus();
  EXPECT_EQ(fresh["os"]["build"], "19045.2");
  EXPECT_EQ(fresh["cpu"]["name"], "New CPU");
}

// The count is changed right after the reader is made. Still getting 8 shows that it was taken in
// the constructor, and the counter shows that no snapshot asks again.
TEST_F(StatusTest, CoresAreCountedOnceWhenTheReaderIsMade) {
  StatusReader r({machine, system, env, clock});
  machine.processors = 2;
  EXPECT_EQ(r.ctlStatus()["cpu"]["cores"], 8);
  EXPECT_EQ(r.ctlStatus()["cpu"]["cores"], 8);
  EXPECT_EQ(machine.processorCalls, 1);
}

TEST_F(StatusTest, OtherAreasAddTheirKeysBrightnessFirst) {
  std::vector<std::string> calls;
  auto part = [&](std::string key) {
    return [&calls, key] {
      calls.push_back(key);
      return Json{{"from", key}};
    };
  };
  // The parts are given by position, volume first and recycle last, so the expected order of calls
  // differs from the order here. The null entry is recycle, and an area that is not set must be
  // skipped, not called.
  StatusParts parts{part("volume"),    part("brightness"), part("wifi"),  part("network"),
                    part("bluetooth"), part("mic"),        part("theme"), nullptr};
  StatusReader r({machine, system, env, clock, parts});
  Json s = r.ctlStatus();
  const std::vector<std::string> keys = {"brightness", "volume", "wifi", "network",
                                         "bluetooth",  "mic",    "theme"};
  // The order of the calls is the point here; looking keys up in the snapshot would not show it.
  EXPECT_EQ(calls, keys);
  for (const auto& k : keys) EXPECT_EQ(s[k], Json({{"from", k}})) << k;
  EXPECT_FALSE(s.contains("recycle"));

  struct Case {
    std::optional<Json> recycle;
    bool listed;
  };
  // The key is added only when the area returns a JSON object. No answer and an answer of another
  // JSON type both leave it out.
  const Case cases[] = {
      {Json{{"items", 3}}, true}, {std::nullopt, false}, {Json("not an object"), false}};
  for (const auto& c : cases) {
    // Refers to the loop's own case, which is fine because the reader that calls it is used up
    // within the same pass.
    parts.recycle = [&c] { return c.recycle; };
    StatusReader withRecycle({machine, system, env, clock, parts});
    EXPECT_EQ(withRecycle.ctlStatus().contains("recycle"), c.listed);
  }
}

}  // namespace
}  // namespace vsk
