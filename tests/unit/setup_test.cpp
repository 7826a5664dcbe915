#include "local/setup.h"

#include <gtest/gtest.h>

#include "unit/fakes.h"

namespace vsk::test {
namespace {

using namespace std::chrono;

TEST(SetupWatchdog, EndsOnlyAfterThePageCalledInAndWentQuiet) {
  const Instant t0{hours(1000)};
  SetupContact never;
  EXPECT_FALSE(never.pageGone(t0)) << "no call yet: the window may still be loading";
  struct Case {
    seconds quiet;
    bool gone;
  } cases[] = {{seconds(0), false},   {seconds(8), false},    {seconds(9), true},
               {seconds(3599), true}, {seconds(3600), false}, {seconds(7200), false}};
  for (const auto& c : cases) {
    SetupContact contact;
    contact.touch(t0);
    EXPECT_EQ(contact.pageGone(t0 + c.quiet), c.gone) << c.quiet.count();
  }
}

// A page that never calls in (the person closed the window, or never opened the
// address they were told) ends setup a while after it was opened.
TEST(SetupWatchdog, EndsWhenNobodyComesAfterThePageWasOpened) {
  const Instant t0{hours(1000)};
  struct Case {
    seconds waited;
    bool gone;
  } cases[] = {{seconds(0), false},
               {seconds(120), false},
               {seconds(121), true},
               {seconds(3599), true},
               {seconds(3600), false}};
  for (const auto& c : cases) {
    SetupContact contact;
    contact.opened(t0);
    EXPECT_EQ(contact.pageGone(t0 + c.waited), c.gone) << c.waited.count();
  }
  // Once the page has called in, its quiet counts, not the wait for it.
  SetupContact came;
  came.opened(t0);
  came.touch(t0 + seconds(100));
  EXPECT_FALSE(came.pageGone(t0 + seconds(105)));
  EXPECT_TRUE(came.pageGone(t0 + seconds(109)));
}

// The page calls in on the monotonic clock's time: setting the wall clock
// forward while the page is open must not end setup.
TEST(SetupWatchdog, WallClockStepDoesNotEndSetup) {
  struct Ended {};
  FakeClock clock;
  SetupContact contact;
  contact.touch(clock.steady());
  clock.stepWall(seconds(20));
  EXPECT_THROW(setupWatchdog(clock, contact, [](int) { throw Ended{}; }), Ended);
  EXPECT_EQ(clock.slept().size(), 9u) << "ended after 9 quiet seconds, not at the first look";
}

}  // namespace
}  // namespace vsk::test
