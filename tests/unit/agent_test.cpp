/*
 * Drives the agent one pass at a time and checks which requests go out, how long the pass then
 * waits and what connection state it leaves. The waits are read from the fake clock's record of
 * sleeps, and a sleep moves that clock on, so minutes of polling can be replayed. Answers have to
 * be set up before the pass that needs them: a queued one is used once, and the default serves
 * when nothing is queued. State carries over between the passes of a test, which the backoff,
 * heartbeat and fast mode checks depend on.
 */
#include "core/agent.h"

#include <gtest/gtest.h>

#include "unit/core_fixture.h"

namespace vsk {
namespace {

using namespace std::chrono;
using test::okAnswer;
using test::refusal;

class AgentTest : public ::testing::Test, protected test::CoreFixture {
 protected:
  // The waits of one pass.
  std::vector<nanoseconds> passWaits() {
    // The record covers the whole test, so its length before the pass marks where this pass's own
    // waits begin.
    size_t before = clock.slept().size();
    agent.pass();
    // Both iterators below must come from one vector, which two separate calls to slept() might
    // not give.
    auto all = clock.slept();
    return {all.begin() + before, all.end()};
  }
};

TEST(Backoff, GrowsByFiveSecondsUpToAMinute) {
  // Five seconds times one more than the failures, up to 60: 10 failures give 55, 11 give exactly
  // 60, and 50 would give 255 without the cap.
  const std::pair<int, int> cases[] = {{0, 5}, {1, 10}, {2, 15}, {10, 55}, {11, 60}, {50, 60}};
  for (auto [failures, secs] : cases) EXPECT_EQ(backoff(failures), seconds(secs)) << failures;
}

TEST_F(AgentTest, NotLinkedWaitsHalfAMinuteSignedOut) {
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(30)});
  EXPECT_EQ(conn.getConn().conn, "signed_out");
  EXPECT_TRUE(web.calls().empty());
}

TEST_F(AgentTest, FirstPassSendsAHeartbeatThenPolls) {
  link();
  web.byDefault("heartbeat.php", okAnswer());
  web.byDefault("get_commands.php", okAnswer({{"commands", Json::array()}}));
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  EXPECT_EQ(web.calls(), (std::vector<std::string>{"heartbeat.php", "get_commands.php"}));
  EXPECT_EQ(conn.getConn().conn, "connected");
  // The wait at the end of the pass has moved the clock on 5 seconds since the poll was answered.
  EXPECT_EQ(conn.getConn().lastOK, clock.now() - seconds(5));

  auto hb = *parseJSON(web.requests()[0].body);
  EXPECT_EQ(hb["name"], "DESKTOP-7Q2");
  EXPECT_EQ(hb["os"], "Windows 11 Pro");
  EXPECT_EQ(hb["app_version"], "1.1.0");
  EXPECT_EQ(hb["caps"], Json::array());
  EXPECT_EQ(hb["status"]["app"],
            (Json{{"autoUpdate", true}, {"remote", true}, {"version", "1.1.0"}}));
  // Whole objects are compared, so pending has to be present with null, and an extra field would
  // fail too.
  EXPECT_EQ(hb["status"]["power"], (Json{{"pending", nullptr}}));

  // Within 30 seconds no new heartbeat; after them, one.
  web.clear();
  // This pass starts 5 seconds after the heartbeat and ends at 10; the 21 seconds added below make
  // 31, just past the limit.
  passWaits();
  EXPECT_EQ(web.calls(), std::vector<std::string>{"get_commands.php"});
  clock.advance(seconds(21));
  web.clear();
  passWaits();
  EXPECT_EQ(web.calls(), (std::vector<std::string>{"heartbeat.php", "get_commands.php"}));
}

TEST_F(AgentTest, CommandsRunInOrderThenHeartbeatAndPollWithoutDelay) {
  link();
  web.byDefault("heartbeat.php", okAnswer());
  web.queue(
      "get_commands.php",
      okAnswer(
          {{"commands",
            Json::array({{{"id", 1}, {"command", "a"}}, "junk", {{"id", 2}, {"command", "b"}}})}}));
  web.byDefault("get_commands.php", okAnswer());
  // A poll that brought commands ends the pass without a wait, unlike the empty list above, which
  // waits 5 seconds.
  EXPECT_TRUE(passWaits().empty());
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[0]["command"], "a");
  EXPECT_EQ(ran[1], Json::object());  // not an object: a command without a name
  EXPECT_EQ(ran[2]["command"], "b");
  web.clear();
  passWaits();
  // No wait has gone by since the last heartbeat, so this one is due to the commands having run
  // and not to the 30-second rule.
  EXPECT_EQ(web.calls(), (std::vector<std::string>{"heartbeat.php", "get_commands.php"}));
}

TEST_F(AgentTest, BackOffWhileOfflineAndResetAfterAGoodPoll) {
  link();
  web.byDefault("heartbeat.php", okAnswer());  // only the polls fail
  web.byDefault("get_commands.php", std::nullopt);
  std::vector<nanoseconds> waits;
  for (int i = 0; i < 13; ++i) {
    auto w = passWaits();
    waits.insert(waits.end(), w.begin(), w.end());
  }
  std::vector<nanoseconds> want;
  // The waits soon add up to more than 30 seconds, so heartbeats succeed in between; the unbroken
  // growth shows that they do not reset the failure count.
  for (int s : {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 60}) want.push_back(seconds(s));
  EXPECT_EQ(waits, want);
  EXPECT_EQ(conn.getConn().conn, "offline");
  EXPECT_EQ(conn.getConn().msg, kCannotReach);

  web.queue("get_commands.php", okAnswer());
  passWaits();
  EXPECT_EQ(conn.getConn().conn, "connected");
  web.queue("get_commands.php", std::nullopt);
  // Without the reset by the good poll, this failure would wait 60 seconds like the last ones.
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
}

TEST_F(AgentTest, FailedHeartbeatSkipsThePoll) {
  link();
  web.queue("heartbeat.php", refusal(500, "oops", "Server trouble"));
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  EXPECT_EQ(web.calls(), std::vector<std::string>{"heartbeat.php"});
  EXPECT_EQ(conn.getConn().conn, "offline");
  EXPECT_EQ(conn.getConn().msg, "Server trouble");
}

TEST_F(AgentTest, UnlinkedDuringAPassStartsAgainAtOnce) {
  link();
  web.queue("heartbeat.php", refusal(401, "revoked"));
  // The refusal removes the link and ends the pass with no wait; the next pass finds no link and
  // takes the 30-second signed-out path.
  EXPECT_TRUE(passWaits().empty());
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(30)});
  EXPECT_EQ(conn.getConn().conn, "signed_out");
  EXPECT_EQ(conn.getConn().msg, "");  // the next pass clears the reason
}

TEST_F(AgentTest, FastModeLastsNinetySeconds) {
  link();
  // The later heartbeats do not mention fast, and that must not end fast mode early.
  web.queue("heartbeat.php", okAnswer({{"fast", true}}));
  web.byDefault("heartbeat.php", okAnswer());
  web.byDefault("get_commands.php", okAnswer());
  std::vector<nanoseconds> waits;
  // Fifty waits reach past the change: 45 of 2 seconds make up the 90, and 5 of 5 seconds follow.
  while (clock.slept().size() < 50) {
    auto w = passWaits();
    waits.insert(waits.end(), w.begin(), w.end());
  }
  // 2-second polls until 90 seconds have gone by, then 5-second ones.
  nanoseconds total{0};
  for (auto w : waits) {
    // Here total is the time at which the wait began: the 45th begins at 88 seconds and is still
    // short, the 46th begins at 90 and is long.
    EXPECT_EQ(w, total < seconds(90) ? seconds(2) : seconds(5)) << total.count();
    total += w;
  }
}

// Setting the wall clock (by hand, or by time synchronisation after a sleep)
// changes neither the heartbeat cadence nor how long fast mode lasts.
TEST(AgentWallClock, StepsChangeNeitherHeartbeatsNorFastMode) {
  // An hour is longer than both the heartbeat gap and fast mode, while 20 seconds is shorter than
  // both and could only shift them.
  const nanoseconds steps[] = {-hours(1), hours(1), -seconds(20), seconds(20)};
  for (auto step : steps) {
    // A new fixture for each step starts the clock, the link and the recorded calls afresh.
    test::CoreFixture f;
    f.link();
    f.web.queue("heartbeat.php", okAnswer({{"fast", true}}));
    f.web.byDefault("heartbeat.php", okAnswer());
    f.web.byDefault("get_commands.php", okAnswer());
    // Token lifetimes are the website's, on the wall clock: a step forward
    // past one just refreshes it.
    f.web.byDefault(
        "refresh.php",
        okAnswer({{"access_token", "A2"}, {"refresh_token", "R2"}, {"expires_in", 3600}}));
    f.agent.pass();  // heartbeat at 0 s, fast mode on
    f.clock.stepWall(step);
    while (f.clock.slept().size() < 60) f.agent.pass();

    int heartbeats = 0;
    for (const auto& call : f.web.calls()) heartbeats += call == "heartbeat.php";
    nanoseconds total{0};
    int fastWaits = 0;
    for (auto w : f.clock.slept()) {
      if (w == seconds(2)) ++fastWaits;
      total += w;
    }
    // 45 polls 2 s apart, then 15 polls 5 s apart; heartbeats at 0, 32, 64,
    // 95 and 130 s (the first poll more than 30 s after the last).
    EXPECT_EQ(fastWaits, 45) << step.count();
    EXPECT_EQ(total, seconds(165)) << step.count();
    EXPECT_EQ(heartbeats, 5) << step.count();
  }
}

TEST_F(AgentTest, PausedWhileRemoteControlIsOff) {
  link();
  store.withState([](State& s) { s.Settings.AllowRemote = false; });
  web.byDefault("heartbeat.php", okAnswer());
  web.byDefault("get_commands.php", okAnswer());
  agent.pass();
  // Turning remote control off does not stop the heartbeat, which still goes out and reports
  // remote as false.
  EXPECT_EQ(conn.getConn().conn, "paused");
  EXPECT_EQ((*parseJSON(web.requests()[0].body))["status"]["app"]["remote"], false);
}

TEST_F(AgentTest, AWakeCutsTheWaitShort) {
  link();
  web.byDefault("heartbeat.php", okAnswer());
  web.byDefault("get_commands.php", okAnswer());
  // The wake comes before the pass and is kept until the pass wants to wait, so no sleep is
  // recorded.
  wake.wake();
  wake.wake();  // one slot: the second is dropped
  EXPECT_TRUE(passWaits().empty());
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
}

TEST_F(AgentTest, DeviceName) {
  struct Case {
    std::string stored, host, name;
  };
  // The stored name is trimmed first; if nothing is left the host name is used, and if that is
  // empty too, a fixed name.
  const Case cases[] = {
      {"  Den PC ", "HOST", "Den PC"}, {"   ", "HOST", "HOST"}, {"", "", "Windows PC"}};
  for (const auto& c : cases) {
    store.withState([&](State& s) { s.DeviceName = c.stored; });
    system.name = c.host;
    EXPECT_EQ(agent.deviceName(), c.name);
  }
}

}  // namespace
}  // namespace vsk
