// Setting the clipboard: Windows line ends, the owner window, waiting for a
// clipboard that another program holds, and each failure's sentence.
#include "controls/clipboard.h"

#include <gtest/gtest.h>

#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;

// Only a lone \n gains a \r. In "a\r\nb\nc\r" the first break is already a pair and stays, the
// second becomes \r\n, and the final \r is left as it is. Doubling the \r of an existing pair
// would be the easy mistake here.
TEST(ClipboardText, WindowsLineEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\nc\r", "a\r\nb\r\nc\r"}, {"", ""}, {"\n\n", "\r\n\r\n"}, {"\r\r\n", "\r\r\n"},
      {"no breaks", "no breaks"},
  };
  for (const Case& c : cases) EXPECT_EQ(clipboardText(c.in), c.out) << c.in;
}

class FakeClipboard final : public ClipboardPort {
 public:
  int busyFor = 0;  // failed opens before one succeeds
  Put answer = Put::ok;
  std::vector<std::string> calls;
  std::string text;

  bool open(uintptr_t window) override {
    calls.push_back("open " + std::to_string(window));
    // The count drops at every call, so 3 gives three refusals and then success; below zero it
    // goes on succeeding.
    return busyFor-- <= 0;
  }
  void empty() override { calls.push_back("empty"); }
  Put putText(const std::string& t) override {
    calls.push_back("put");
    // Kept even when the answer is a refusal, so text alone does not show that the call worked.
    text = t;
    return answer;
  }
  void close() override { calls.push_back("close"); }
};

class ClipboardTest : public ::testing::Test {
 protected:
  FakeClipboard port;
  test::FakeClock clock;
  uintptr_t window = 0x1234;
  // The window is asked for through a lambda, so a test can change it after the clipboard object
  // is built.
  Clipboard clipboard{port, clock, [this] { return window; }};
};

TEST_F(ClipboardTest, PutsTheTextWithWindowsLineEnds) {
  ASSERT_TRUE(clipboard.ctlClipboard("a\nb"));
  EXPECT_EQ(port.text, "a\r\nb");
  // 4660 is 0x1234 in decimal. Emptying comes between opening and putting, because on Windows that
  // step makes the opening window the owner.
  EXPECT_EQ(port.calls, (std::vector<std::string>{"open 4660", "empty", "put", "close"}));

  const std::string big(5000, 'x');  // the longest text a command may send
  ASSERT_TRUE(clipboard.ctlClipboard(big));
  EXPECT_EQ(port.text, big);
}

TEST_F(ClipboardTest, WithoutTheOwnerWindowNothingIsTouched) {
  window = 0;
  auto r = clipboard.ctlClipboard("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "the app is still starting — try again");
  EXPECT_TRUE(port.calls.empty());
}

TEST_F(ClipboardTest, WaitsForABusyClipboardTwentyTimesAtMost) {
  port.busyFor = 3;
  ASSERT_TRUE(clipboard.ctlClipboard("x"));
  // Three refused opens cost three waits of 50 ms; the fourth open succeeds without another.
  EXPECT_EQ(clock.slept(), (std::vector<std::chrono::nanoseconds>(3, 50ms)));

  port.busyFor = 20;
  port.calls.clear();
  auto r = clipboard.ctlClipboard("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "another program is using the clipboard");
  EXPECT_EQ(port.calls, std::vector<std::string>(20, "open 4660"));
  // Twenty tries have nineteen waits between them, as nothing is gained by waiting after the last.
  // The fake clock still holds the three from the first part, hence the sum.
  EXPECT_EQ(clock.slept().size(), 3u + 19u);
}

TEST_F(ClipboardTest, RefusalsAreSaidAndTheClipboardIsClosed) {
  struct Case {
    ClipboardPort::Put answer;
    const char* text;
  } cases[] = {{ClipboardPort::Put::noMemory, "not enough memory"},
               {ClipboardPort::Put::refused, "could not set the clipboard"}};
  for (const Case& c : cases) {
    port.answer = c.answer;
    port.calls.clear();
    auto r = clipboard.ctlClipboard("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.text);
    // An open clipboard is shut to all other programs, so the close must follow a failed put as
    // well.
    EXPECT_EQ(port.calls.back(), "close");
  }
}

}  // namespace
}  // namespace vsk
