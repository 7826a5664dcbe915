// Locking, shutdown and restart through shutdown.exe, the screen time-out and the
// battery's health, through fakes of their ports.
#include "controls/power.h"

#include <gtest/gtest.h>

#include <optional>

#include "controls/programs.h"
#include "unit/fake_programs.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using test::FakePrograms;

// Keeps one list of calls for the control and the schemes it hands out, so a test can compare the
// full order of steps, including when the scheme is released.
class FakePowerControl final : public PowerControlPort {
 public:
  bool lockAnswer = true;
  int locks = 0;
  uint32_t schemeRc = 0;
  bool giveScheme = true;
  uint32_t acRc = 0;
  std::vector<std::string> calls;  // "ac=600", "dc=300", "set", "free"

  bool lockWorkStation() override {
    ++locks;
    return lockAnswer;
  }
  // The scheme and the return code are set independently, so a test can give a scheme with a
  // failing code, or success without a scheme.
  uint32_t activeScheme(std::unique_ptr<PowerScheme>& out) override {
    if (giveScheme) out = std::make_unique<Scheme>(*this);
    return schemeRc;
  }

 private:
  class Scheme final : public PowerScheme {
   public:
    explicit Scheme(FakePowerControl& f) : f_(f) {}
    // Releasing the scheme is recorded by its destructor, so "free" appears however the caller
    // leaves, early return included.
    ~Scheme() override { f_.calls.push_back("free"); }
    uint32_t writeScreenTimeoutAc(uint32_t s) override {
      f_.calls.push_back("ac=" + std::to_string(s));
      return f_.acRc;
    }
    // Fails each time while the tests still expect success, which pins that a refused battery
    // time-out does not fail the whole change.
    uint32_t writeScreenTimeoutDc(uint32_t s) override {
      f_.calls.push_back("dc=" + std::to_string(s));
      return 5;  // not looked at
    }
    uint32_t setActive() override {
      f_.calls.push_back("set");
      return 0;
    }

   private:
    FakePowerControl& f_;
  };
};

// One battery whose every step can be made to fail.
class FakeBattery final : public BatteryPort {
 public:
  // One switch for each step, all working at first. Only info starts out empty, so a test that
  // expects success has to fill it.
  bool list = true, interface = true, detail = true, open = true;
  uint32_t size = 100;
  std::optional<uint32_t> tag = 7;
  std::optional<BatteryInformation> info;
  std::wstring openedPath;
  // Holds the tag that came with the information query, to show that the one from queryTag was
  // passed on.
  std::optional<uint32_t> askedTag;

  // Lays the numbers out as 32-bit fields, low byte first, at the offsets the reader expects:
  // design at 12, full at 16, cycles at 32. A design of 52000 is 0xCB20, so bytes 12 to 15 are 20
  // CB 00 00.
  static BatteryInformation make(uint32_t design, uint32_t full, uint32_t cycles) {
    BatteryInformation b{};
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 0x80000000);  // capabilities: not read
    put(12, design);
    put(16, full);
    put(20, 1111);  // the alerts and bias between: not read
    put(32, cycles);
    return b;
  }

  // A null pointer stands for a list that could not be opened, and likewise below for the battery
  // itself.
  std::unique_ptr<BatteryDevices> batteryDevices() override {
    return list ? std::make_unique<Devices>(*this) : nullptr;
  }
  std::unique_ptr<BatteryDevice> openBattery(const std::wstring& path) override {
    openedPath = path;
    return open ? std::make_unique<Device>(*this) : nullptr;
  }

 private:
  class Devices final : public BatteryDevices {
   public:
    // Refers back to the fake instead of copying its switches, so the fake has to outlive the
    // devices it hands out.
    explicit Devices(FakeBattery& f) : f_(f) {}
    bool firstInterface() override { return f_.interface; }
    uint32_t detailSize() override { return f_.size; }
    std::optional<std::wstring> devicePath(uint32_t) override {
      if (!f_.detail) return std::nullopt;
      return L"\\\\?\\battery#1";
    }

   private:
    FakeBattery& f_;
  };
  class Device final : public BatteryDevice {
   public:
    explicit Device(FakeBattery& f) : f_(f) {}
    std::optional<uint32_t> queryTag() override { return f_.tag; }
    std::optional<BatteryInformation> queryInformation(uint32_t tag) override {
      f_.askedTag = tag;
      return f_.info;
    }

   private:
    FakeBattery& f_;
  };
};

class PowerTest : public ::testing::Test {
 protected:
  PowerTest() { env.vars["SystemRoot"] = "C:\\Windows"; }
  static std::string errorOf(const Result<void>& r) { return r ? "" : r.error().text; }

  FakePowerControl port;
  FakeBattery battery;
  FakePrograms programs;
  test::FakeEnv env;
  bool hasBattery = true;
  // The battery question is a function that reads hasBattery when called, so a test can change the
  // answer after power was built.
  Power power{{port, battery, programs, env, [this] { return hasBattery; }, "hollisfen.com"}};
};

TEST_F(PowerTest, LockSaysSoWhenWindowsRefuses) {
  EXPECT_TRUE(power.ctlLock());
  // The refused lock still counts, so the total of 2 shows that one request means one try, without
  // a retry.
  port.lockAnswer = false;
  EXPECT_EQ(errorOf(power.ctlLock()), kCannotLock);
  EXPECT_EQ(port.locks, 2);
}

TEST_F(PowerTest, ShutdownAndRestartPassTheSevenArgumentsToShutdownExe) {
  const std::string comment =
      "Requested from hollisfen.com (Voskari). Save your work. To stop it, open Voskari and press "
      "Cancel shutdown.";
  ASSERT_TRUE(power.ctlShutdown(0, false));
  ASSERT_TRUE(power.ctlShutdown(3600, true));
  ASSERT_EQ(programs.hidden.size(), 2u);
  EXPECT_EQ(programs.hidden[0].program, "C:\\Windows\\System32\\shutdown.exe");
  // The delay is passed as plain seconds, and 0 is sent like any other value. Only /s or /r tells
  // a shutdown from a restart; the comment and the reason code are the same.
  EXPECT_EQ(programs.hidden[0].args,
            (std::vector<std::string>{"/s", "/t", "0", "/c", comment, "/d", "p:0:0"}));
  EXPECT_EQ(programs.hidden[1].args,
            (std::vector<std::string>{"/r", "/t", "3600", "/c", comment, "/d", "p:0:0"}));
}

TEST_F(PowerTest, ShutdownExeFollowsSystemRoot) {
  // This root already ends in a backslash, and the joined path must not get a second one.
  env.vars["SystemRoot"] = "D:\\WINNT\\";
  EXPECT_EQ(power.shutdownExe(), "D:\\WINNT\\System32\\shutdown.exe");
}

TEST_F(PowerTest, HiddenProgramErrorsAreWhatItPrintedOrItsExitStatus) {
  struct Case {
    const char* name;
    HiddenRun run;
    std::string error;
  } cases[] = {
      {"success", FakePrograms::started(0, "done\r\n"), ""},
      {"second schedule",
       FakePrograms::started(1190,
                             "\r\n A system shutdown has already been scheduled.(1190)\r\n\r\n"),
       "A system shutdown has already been scheduled.(1190)"},
      {"nothing printed", FakePrograms::started(1190, " \r\n"), "exit status 1190"},
      {"large output", FakePrograms::started(1190, std::string(kMaxProgramOutput, 'x') + "\n"),
       std::string(kMaxProgramOutput, 'x')},
      {"not valid UTF-8", FakePrograms::started(5, "Zugriff verweigert \xff"),
       "Zugriff verweigert \xEF\xBF\xBD"},
      {"cannot start", HiddenRun{false, 2, 0, ""},
       "could not start C:\\Windows\\System32\\shutdown.exe (code 2)"},
  };
  // What the program printed is used only when it failed: "done" with exit code 0 is no error. The
  // text is trimmed at both ends, and if only blanks remain the exit status takes its place. The
  // byte ff becomes U+FFFD, so the message can be sent as valid UTF-8. A program that never
  // started reports its path and the start code instead.
  for (const auto& c : cases) {
    programs.answer = c.run;
    EXPECT_EQ(errorOf(power.ctlShutdown(30, false)), c.error) << c.name;
  }
}

TEST_F(PowerTest, CancelRunsShutdownAbortAndAnyFailureMeansNothingWasPlanned) {
  EXPECT_TRUE(power.ctlCancelShutdown());
  EXPECT_EQ(programs.hidden.back().args, (std::vector<std::string>{"/a"}));
  // Both a failing exit code and a program that cannot start give the same sentence; the printed
  // text is dropped here, unlike when scheduling.
  for (HiddenRun run : {FakePrograms::started(1116, "Unable to abort the system shutdown.(1116)"),
                        HiddenRun{false, 2, 0, ""}}) {
    programs.answer = run;
    EXPECT_EQ(errorOf(power.ctlCancelShutdown()), kNoShutdownToCancel);
  }
}

TEST_F(PowerTest, ScreenTimeoutWritesMinutesAsSecondsAndOnBatteryOnlyWithABattery) {
  struct Case {
    const char* name;
    bool battery;
    int ac, dc;
    std::vector<std::string> calls;
  } cases[] = {
      {"laptop", true, 10, 5, {"ac=600", "dc=300", "set", "free"}},
      {"never", true, 0, 0, {"ac=0", "dc=0", "set", "free"}},
      {"desktop", false, 15, 1, {"ac=900", "set", "free"}},
      {"longest", true, 300, 300, {"ac=18000", "dc=18000", "set", "free"}},
  };
  // Minutes are multiplied by 60, so 10 becomes 600 and 300 becomes 18000, and 0 stays 0 for
  // never. On the desktop the battery value of 1 is ignored. The scheme is made active after the
  // writes and released last.
  for (const auto& c : cases) {
    port.calls.clear();
    hasBattery = c.battery;
    EXPECT_TRUE(power.ctlDisplayTimeout(c.ac, c.dc)) << c.name;
    EXPECT_EQ(port.calls, c.calls) << c.name;
  }
}

TEST_F(PowerTest, ScreenTimeoutFailures) {
  // A battery is present here, yet neither "dc" nor "set" follows: the first refused write ends
  // the change.
  port.acRc = 5;
  EXPECT_EQ(errorOf(power.ctlDisplayTimeout(10, 10)),
            "Windows did not allow changing the screen timeout (code 5)");
  EXPECT_EQ(port.calls, (std::vector<std::string>{"ac=600", "free"}));  // freed, nothing more

  // acRc is still 5, so getting the other sentence shows that the scheme is checked before
  // anything is written. Here a scheme is handed over along with the failing code; further down
  // the code is 0 but the scheme is missing. Either one counts as failure.
  port.schemeRc = 120;  // Wine: not implemented
  EXPECT_EQ(errorOf(power.ctlDisplayTimeout(10, 10)), kCannotReadPlan);
  port.schemeRc = 0;
  port.giveScheme = false;
  EXPECT_EQ(errorOf(power.ctlDisplayTimeout(10, 10)), kCannotReadPlan);
}

TEST_F(PowerTest, BatteryHealthFromTheReportedCapacities) {
  struct Case {
    uint32_t design, full, cycles;
    int health;
    std::string message;
  } cases[] = {
      {52000, 45240, 312, 87, "Battery health 87% (45.2 of 52.0 Wh, 312 charge cycles)"},
      {50000, 46000, 0, 92, "Battery health 92% (46.0 of 50.0 Wh)"},
      {50000, 51234, 3, 100, "Battery health 100% (51.2 of 50.0 Wh, 3 charge cycles)"},
      {3, 2, 1, 66, "Battery health 66% (0.0 of 0.0 Wh, 1 charge cycles)"},  // truncated
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 100,
       "Battery health 100% (4294967.3 of 4294967.3 Wh, 4294967295 charge cycles)"},
  };
  // Health is full times 100 divided by design, cut off and capped at 100: 45240 of 52000 gives
  // 87, 2 of 3 gives 66, and 51234 of 50000 would be 102. Zero cycles are left out of the sentence
  // but stay in the "cycles" field. The last case needs arithmetic wider than 32 bits, since the
  // product would overflow.
  for (const auto& c : cases) {
    battery.info = FakeBattery::make(c.design, c.full, c.cycles);
    auto r = power.ctlBatteryHealth();
    ASSERT_TRUE(r) << c.message;
    EXPECT_EQ(*r, (Json{{"design", c.design},
                        {"full", c.full},
                        {"cycles", c.cycles},
                        {"health", c.health},
                        {"message", c.message}}));
  }
  EXPECT_EQ(battery.askedTag, 7u);
  EXPECT_EQ(battery.openedPath, L"\\\\?\\battery#1");
}

// The error tells how far the reading got: without a list or an interface there is no battery, a
// failure from the detail size up to the information means no details, and a design of 0 allows no
// percentage because it would be the divisor.
TEST_F(PowerTest, BatteryHealthFailuresByStep) {
  struct Case {
    const char* name;
    std::function<void(FakeBattery&)> breakIt;
    std::string error;
  } cases[] = {
      {"no list", [](FakeBattery& b) { b.list = false; }, kNoBattery},
      {"no interface", [](FakeBattery& b) { b.interface = false; }, kNoBattery},
      {"size 0", [](FakeBattery& b) { b.size = 0; }, kNoBatteryDetails},
      {"size too big", [](FakeBattery& b) { b.size = 4097; }, kNoBatteryDetails},
      {"no detail", [](FakeBattery& b) { b.detail = false; }, kNoBatteryDetails},
      {"cannot open", [](FakeBattery& b) { b.open = false; }, kNoBatteryDetails},
      {"no tag", [](FakeBattery& b) { b.tag.reset(); }, kNoBatteryDetails},
      {"tag 0", [](FakeBattery& b) { b.tag = 0; }, kNoBatteryDetails},
      {"no information", [](FakeBattery& b) { b.info.reset(); }, kNoBatteryDetails},
      {"design 0", [](FakeBattery& b) { b.info = FakeBattery::make(0, 40000, 10); },
       kNoBatteryHealth},
  };
  // Each case starts from a working battery and breaks one step, so the error can come only from
  // that step. The result is assigned into the battery that power was built with, rather than
  // building a new Power.
  for (const auto& c : cases) {
    FakeBattery fresh;
    fresh.info = FakeBattery::make(50000, 40000, 10);
    c.breakIt(fresh);
    battery = fresh;
    auto r = power.ctlBatteryHealth();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text, c.error) << c.name;
  }
  battery = FakeBattery{};
  battery.info = FakeBattery::make(50000, 40000, 10);
  // Together with the 4097 refused above, this fixes the limit on both sides.
  battery.size = 4096;  // the largest believed
  EXPECT_TRUE(power.ctlBatteryHealth());
}

TEST(RunElevatedTest, PromptWaitAndExitCode) {
  struct Case {
    const char* name;
    uint32_t startRc;
    ElevatedProcess::Wait waited;
    bool readable;
    uint32_t exit;
    std::string error;
  } cases[] = {
      {"accepted", 0, ElevatedProcess::Wait::ended, true, 0, ""},
      {"declined", 1223, ElevatedProcess::Wait::ended, true, 0, kPromptDeclined},
      {"cannot ask", 2, ElevatedProcess::Wait::ended, true, 0, kCannotAskPermission},
      {"never ends", 0, ElevatedProcess::Wait::timedOut, true, 0, kTimedOut},
      {"wait fails", 0, ElevatedProcess::Wait::failed, true, 0, kTimedOut},
      {"netsh fails", 0, ElevatedProcess::Wait::ended, true, 1,
       "Windows could not change the adapter (code 1)"},
      {"exit unread", 0, ElevatedProcess::Wait::ended, false, 0,
       "Windows could not change the adapter (code -1)"},
  };
  // A timeout and a failed wait give the same sentence. If the exit code cannot be read the
  // message says -1, even though the fake's code is 0, so an unread code is never taken for
  // success.
  for (const auto& c : cases) {
    FakePrograms programs;
    programs.startRc = c.startRc;
    programs.waited = c.waited;
    programs.exitReadable = c.readable;
    programs.exitCode = c.exit;
    auto r = runElevated(programs, "netsh.exe", "x");
    EXPECT_EQ(r ? "" : r.error().text, c.error) << c.name;
    // Once started, a process is waited for exactly once, with the full limit of 90000. A declined
    // or failed start leaves no process to wait for, so those cases are skipped.
    if (c.startRc == 0) {
      EXPECT_EQ(programs.waits, (std::vector<uint32_t>{90000})) << c.name;
    }
  }
}

}  // namespace
}  // namespace vsk
