// Dropping a call's outcome on purpose: a failure leaves one line on standard
// error that names the reason, a success leaves nothing.
#include "base/ignore.h"

#include <gtest/gtest.h>

#include <functional>

#include "os/com_port.h"

namespace vsk {
namespace {

TEST(Ignore, AFailureLeavesOneLineWithTheReasonAndASuccessNone) {
  struct Case {
    const char* name;
    std::function<void()> drop;
    std::string line;
  } cases[] = {
      {"failed result", [] { ignore(Result<void>(fail("disk full")), "saving"); },
       "ignored: saving: disk full\n"},
      {"result with a value", [] { ignore(Result<int>(3), "saving"); }, ""},
      {"false", [] { ignore(false, "removing ui.url"); }, "ignored: removing ui.url: failed\n"},
      {"true", [] { ignore(true, "removing ui.url"); }, ""},
      {"error code", [] { ignore(ErrorCode{5}, "scanning"); }, "ignored: scanning: error 5\n"},
      {"error code 0", [] { ignore(ErrorCode{0}, "scanning"); }, ""},
      {"failed HRESULT", [] { ignore(static_cast<HResult>(0x80070005), "muting"); },
       "ignored: muting: 0x80070005\n"},
      {"S_FALSE", [] { ignore(HResult{1}, "muting"); }, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    c.drop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
  }
}

}  // namespace
}  // namespace vsk
