// The single-instance lock, the named mutex Local\Voskari.Instance, for real
// (under Wine here).
#include <gtest/gtest.h>

#include "os/win/win.h"

namespace vsk {
namespace {

TEST(MutexInstanceTest, OnlyTheFirstAcquireHoldsTheLock) {
  // Both calls name Local\Voskari.Instance: the second opens the existing mutex
  // (ERROR_ALREADY_EXISTS), as a second copy of the agent would. The folder is not
  // part of the name.
  MutexInstance first, second;
  EXPECT_TRUE(first.acquireSingleInstance("C:\\scratch\\one"));
  EXPECT_FALSE(second.acquireSingleInstance("C:\\scratch\\two"));
  EXPECT_FALSE(first.acquireSingleInstance("C:\\scratch\\one"));
}

}  // namespace
}  // namespace vsk
