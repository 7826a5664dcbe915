/*
 * Checks how a running agent is stopped by way of the address kept in ui.url. stopRunningCopy
 * reads the file, takes the token out of the address and sends it as a header to /api/quit, then
 * waits for the agent to go. Content that does not fit leads to no request, and a request without
 * a reply leads to no wait.
 */
#include "install/running_copy.h"

#include <gtest/gtest.h>

#include "unit/fake_web.h"
#include "unit/fakes.h"

namespace vsk::test {
namespace {

using namespace std::chrono;

struct StopFixture {
  FakeFiles files;
  FakeWeb web;
  FakeClock clock;
  void stop() { stopRunningCopy(files, web, clock, "/cfg/ui.url"); }
};

TEST(StopRunningCopy, AsksTheAgentNamedInUiUrlToQuitAndWaits) {
  StopFixture f;
  f.files.files["/cfg/ui.url"] = "  http://127.0.0.1:5123//?t=abc123\n";
  // Even a 403 shows that something answered, so the 1500 ms wait still follows.
  f.web.byDefault("quit", answer(403, Json{{"ok", false}}));
  f.stop();
  ASSERT_EQ(f.web.requests().size(), 1u);
  const WebRequest req = f.web.requests()[0];
  EXPECT_EQ(req.url, "http://127.0.0.1:5123/api/quit");
  EXPECT_EQ(req.body, "{}");
  EXPECT_EQ(header(req, "X-Token"), "abc123");
  EXPECT_EQ(req.timeout, seconds(3));
  EXPECT_EQ(f.clock.slept(), std::vector<nanoseconds>{milliseconds(1500)});
}

TEST(StopRunningCopy, GoesOnQuietlyWhenThereIsNothingOfOursToStop) {
  for (std::string content : {"", "http://127.0.0.1:5123/", "-", "https://example.com/?t=x",
                              "http://localhost:5123/?t=x", "http://127.0.0.1.evil:5123/?t=x",
                              "http://u@127.0.0.1:5123/?t=x", "http://127.0.0.1:5123/x/?t=x"}) {
    StopFixture f;
    // A dash stands for no file at all.
    if (content != "-") f.files.files["/cfg/ui.url"] = content;
    f.stop();
    EXPECT_TRUE(f.web.requests().empty()) << content;
  }
  StopFixture f;
  f.files.files["/cfg/ui.url"] = "http://127.0.0.1:5123/?t=x";
  f.stop();  // nothing listening
  EXPECT_EQ(f.web.requests().size(), 1u);
  EXPECT_TRUE(f.clock.slept().empty());
}

}  // namespace
}  // namespace vsk::test
