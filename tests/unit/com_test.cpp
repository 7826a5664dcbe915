// The COM call layer: the failure test and sentence, and the worker
// thread with its 45-second limit on a stepped clock.
#include "controls/com.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "unit/stepped_clock.h"

namespace vsk {
namespace {

using namespace std::chrono;

// Success is not the same as zero: 1 and 0x7FFFFFFF have bit 31 clear and count as successes,
// while 0x80000000 is the lowest failure. The sentence is made whatever the code says, padded to
// eight digits, so 1 reads 0x00000001.
TEST(HrErr, FailureIsBit31AndTheSentenceHasEightUpperCaseHexDigits) {
  struct Case {
    const char* step;
    uint32_t hr;
    bool failed;
    const char* text;
  } cases[] = {
      {"Muting", 0x80070005, true, "Muting failed (0x80070005)"},
      {"Reading the volume", 1, false, "Reading the volume failed (0x00000001)"},
      {"Opening the sound system", 0x8000ffff, true,
       "Opening the sound system failed (0x8000FFFF)"},
      {"WMI", 0, false, "WMI failed (0x00000000)"},
      {"Scanning", 0x7FFFFFFF, false, "Scanning failed (0x7FFFFFFF)"},
      {"Scanning", 0x80000000, true, "Scanning failed (0x80000000)"},
      {"Scanning", 0x80004001, true, "Scanning failed (0x80004001)"},
      {"Scanning", 0xFFFFFFFF, true, "Scanning failed (0xFFFFFFFF)"},
  };
  for (const Case& c : cases) {
    auto hr = static_cast<HResult>(c.hr);
    EXPECT_EQ(failed(hr), c.failed) << c.text;
    Error e = hrErr(c.step, hr);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.kind, ErrorKind::plain);
  }
}

// VSK_TRY_HR returns from the function it stands in, so each case runs it inside a small function
// of its own.
TEST(HrStep, AFailedCallOrAMissingObjectEndsTheFunctionWithTheStepsSentence) {
  struct Case {
    const char* name;
    uint32_t hr;
    // askObject picks the form of the macro that also checks the object; handedOut says whether
    // the call fills it.
    bool askObject, handedOut;
    const char* text;  // nullptr: the function went on
  } cases[] = {
      {"failed call", 0x80070005, false, false, "Opening failed (0x80070005)"},
      {"succeeded", 0, false, false, nullptr},
      {"S_FALSE is a success", 1, false, false, nullptr},
      {"failed call with its object", 0x80070005, true, true, "Opening failed (0x80070005)"},
      {"succeeded without the object", 0, true, false, "Opening failed (0x00000000)"},
      {"succeeded with the object", 0, true, true, nullptr},
  };
  for (const Case& c : cases) {
    auto step = [&]() -> Result<int> {
      std::unique_ptr<int> object;
      // The object is filled during the call, so the macro has to make the call first and look at
      // the object afterwards.
      auto call = [&] {
        if (c.handedOut) object = std::make_unique<int>(1);
        return static_cast<HResult>(c.hr);
      };
      if (c.askObject) {
        // Both conditions must hold here. A failed code ends the function even if an object came
        // back, and a success without an object ends it too, with the success code in the
        // sentence: 0x00000000.
        VSK_TRY_HR("Opening", call(), object);
      } else {
        VSK_TRY_HR("Opening", call());
      }
      // Reached only when the macro let the function go on; 7 cannot be confused with the 0 that
      // value_or gives for a failure.
      return 7;
    };
    Result<int> r = step();
    if (c.text) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text, c.text) << c.name;
    } else {
      EXPECT_EQ(r.value_or(0), 7) << c.name;
    }
  }
}

// Counts apartment entries and exits and notes the threads they happen on.
class FakeCom final : public ComPort {
 public:
  // Any other result lets a test play a thread on which the apartment could not be entered.
  explicit FakeCom(HResult enterResult = kOk) : enterResult_(enterResult) {}
  HResult enterApartment() override {
    std::lock_guard lock(mu_);
    ++entered_;
    enteredOn_ = std::this_thread::get_id();
    return enterResult_;
  }
  void leaveApartment() override {
    std::lock_guard lock(mu_);
    ++left_;
    leftOn_ = std::this_thread::get_id();
    // Wakes awaitLeft, which sleeps on the condition instead of polling.
    cv_.notify_all();
  }
  // The caller can have its result before the worker has left the apartment, so a test waits here
  // before it looks at the exit. It has no time limit: a missing exit hangs the test.
  void awaitLeft(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return left_ >= n; });
  }
  int entered() {
    std::lock_guard lock(mu_);
    return entered_;
  }
  int left() {
    std::lock_guard lock(mu_);
    return left_;
  }
  // Means something only after an entry and an exit, since two thread ids that were never set
  // compare equal.
  bool sameThread() {
    std::lock_guard lock(mu_);
    return enteredOn_ == leftOn_;
  }

 private:
  HResult enterResult_;
  // Guards the counters and thread ids below, which the worker writes and the test reads.
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0, left_ = 0;
  std::thread::id enteredOn_, leftOn_;
};

TEST(WithCom, RunsTheWorkOnItsOwnThreadInsideTheApartment) {
  FakeCom com;
  SystemClock clock;
  ComWorkers workers(com, clock);
  std::thread::id workedOn;
  // withCOM returns after the work has ended, so the local variables captured by reference can be
  // read straight after it.
  auto r = workers.withCOM<int>([&]() -> Result<int> {
    workedOn = std::this_thread::get_id();
    return 7;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 7);
  EXPECT_NE(workedOn, std::this_thread::get_id());
  com.awaitLeft(1);
  EXPECT_EQ(com.entered(), 1);
  EXPECT_TRUE(com.sameThread());

  // The work's own error has to come through with its sentence unchanged.
  auto bad = workers.withCOM<void>([]() -> Result<void> { return fail("Muting failed (0x1)"); });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "Muting failed (0x1)");
}

TEST(WithCom, WorkRunsWithoutTheApartmentAndNeverLeavesIt) {
  // COM wants one exit for each successful entry. A refused entry must therefore have no exit, yet
  // the work still runs and its result still counts.
  FakeCom com(static_cast<HResult>(0x80010106));  // RPC_E_CHANGED_MODE
  SystemClock clock;
  ComWorkers workers(com, clock);
  bool ran = false;
  auto r = workers.withCOM<void>([&]() -> Result<void> {
    ran = true;
    return {};
  });
  EXPECT_TRUE(r);
  EXPECT_TRUE(ran);
  EXPECT_EQ(com.entered(), 1);
  EXPECT_EQ(com.left(), 0);
}

// The work sleeps on the stepped clock; the caller runs on a thread of its own.
struct SlowWork {
  FakeCom com;
  test::SteppedClock clock;
  // Declared after com and clock, which it is built from, so that both exist first and outlive it.
  ComWorkers workers{com, clock};
  // withCOM blocks its caller, so it runs on another thread and leaves the test thread free to
  // move the clock.
  std::future<Result<int>> call(seconds takes) {
    return std::async(std::launch::async, [this, takes] {
      return workers.withCOM<int>([this, takes]() -> Result<int> {
        clock.sleepFor(takes);
        return 42;
      });
    });
  }
};

TEST(WithCom, WorkThatEndsWithinTheLimitGivesItsResult) {
  SlowWork w;
  auto result = w.call(seconds(44));
  // Moving the clock before both are blocked would let one of them start counting from the later
  // time and wait for a moment that never comes.
  w.clock.awaitBlocked(2);  // the worker sleeps and the caller waits
  w.clock.advance(seconds(44));
  auto r = result.get();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, 42);
  w.com.awaitLeft(1);
}

TEST(WithCom, LateWorkIsDroppedButStillLeavesTheApartment) {
  SlowWork w;
  auto result = w.call(seconds(46));
  w.clock.awaitBlocked(2);
  // At 45 seconds the caller's limit is reached, while the work still has one second to go.
  w.clock.advance(seconds(45));
  auto r = result.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Windows did not respond in time");
  EXPECT_EQ(w.com.left(), 0);  // the worker is still at its work
  // The last second brings the clock to 46 and ends the work. Waiting for the exit also keeps w
  // alive while the dropped worker still uses its clock.
  w.clock.advance(seconds(1));
  w.com.awaitLeft(1);
  EXPECT_TRUE(w.com.sameThread());
}

}  // namespace
}  // namespace vsk
