#include "local/setup.h"

#include <gtest/gtest.h>

#include "unit/fakes.h"

namespace vsk::test {
namespace {

using namespace std::chrono;

TEST(SetupWatchdog, EndsOnlyAfterThePageCalledInAndWentQuiet) {
  const Time t0{seconds(1'800'000'000)};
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

}  // namespace
}  // namespace vsk::test
