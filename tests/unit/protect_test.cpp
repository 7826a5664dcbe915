/*
 * Pins the stored form of a protected secret: "dp:" followed by the base64 of what the platform's
 * protector returns. The fake protector turns text into P(text), so expected values can be written
 * by hand. Failure in either direction comes back as an empty string, not as an error.
 */
#include "state/protect.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

TEST(Protect, RoundTripsThroughThePlatform) {
  test::FakeProtector p;
  std::string stored = protect(p, "secret-token");
  EXPECT_EQ(stored, "dp:" + base64Enc("P(secret-token)"));
  EXPECT_EQ(unprotect(p, stored), "secret-token");
}

TEST(Protect, EmptyTextAndFailuresGiveNothing) {
  test::FakeProtector p;
  EXPECT_EQ(protect(p, ""), "");
  p.fail = true;
  EXPECT_EQ(protect(p, "secret"), "");
}

TEST(Protect, UnprotectRefusesWhatIsNotInProtectedForm) {
  test::FakeProtector p;
  // The "DP:" row carries a good blob, so the case of its prefix is the one reason to refuse it.
  const std::string cases[] = {
      "",
      "dp",
      "dp:",
      "dp:!!!not base64",
      "plain-token-without-prefix",
      "DP:" + base64Enc("P(x)"),
      "dp:" + base64Enc("not a blob"),  // decodes, but the platform refuses it
  };
  for (const auto& c : cases) EXPECT_EQ(unprotect(p, c), "") << c;
}

TEST(Protect, DamagedTailStillHandsTheGoodPrefixToThePlatform) {
  test::FakeProtector p;
  // "P(abc)" is 6 bytes, two whole groups; junk after them is ignored.
  EXPECT_EQ(unprotect(p, "dp:" + base64Enc("P(abc)") + "*junk"), "abc");
}

}  // namespace
}  // namespace vsk
