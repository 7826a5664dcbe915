// runRemote: what is logged, notified and answered, and in which order.
#include "core/remote.h"

#include <gtest/gtest.h>

#include "os/sim/power.h"
#include "os/sim/shell.h"
#include "unit/core_fixture.h"

namespace vsk {
namespace {

using namespace std::chrono;
using test::okAnswer;

// The sound area alone; volume.set always works.
class VolumeOnly final : public AudioCommands {
 public:
  // These stubs succeed and record nothing, so the tests judge a command by its answer, log row
  // and notice.
  Result<void> ctlVolumeSet(int) override { return {}; }
  Result<void> ctlVolumeStep(int) override { return {}; }
  Result<void> ctlVolumeMute(bool) override { return {}; }
  Result<void> ctlAudioOutput(const std::string&) override { return {}; }
  Result<void> ctlMicMute(bool) override { return {}; }
};

// The store, web, api, notices and clock come from CoreFixture; the members here add a simulated
// PC and the dispatcher. The runner uses the dispatcher, which uses the parts above it, so the
// order of declaration has to stay.
class RemoteTest : public ::testing::Test, protected test::CoreFixture {
 protected:
  std::shared_ptr<SimPc> pc = SimPc::fromJSON(Json::object());
  test::FakeShellForSim realDesktop;
  SimShell desktop{realDesktop, pc};
  SimPower power{pc};
  VolumeOnly controls;
  PendingShutdown plan{clock};
  // These are the capabilities the PC claims. Wi-Fi is left out, which is what makes wifi.radio
  // fail as unsupported further down.
  Caps caps{clock, [] {
              return std::vector<std::string>{"volume", "power", "display_off", "open"};
            }};
  std::vector<std::string> order;  // what happened, in order
  Dispatcher dispatcher{{store, caps, areasOf(controls), plan, desktop, power, clock,
                         [](const std::string&, const std::string&, seconds) { return true; },
                         test::inlineTasks()}};
  RemoteRunner runner{{api, store, dispatcher, notices, clock,
                       [this] {
                         order.push_back("status");
                         return Json{{"snapshot", true}};
                       },
                       [this](std::function<void()> task) {
                         // The task is noted and then run on the spot, so its effects are complete
                         // when runRemote returns and its place in order shows when it was handed
                         // over.
                         order.push_back("task");
                         task();
                       }}};

  // Links the PC and has the website accept answers; tests of a failing website replace that
  // default afterwards.
  void SetUp() override {
    link();
    web.byDefault("command_response.php", okAnswer());
  }
  // Needs at least one request whose body is valid JSON, since neither is checked before use.
  Json lastAnswer() { return *parseJSON(web.requests().back().body); }
};

TEST_F(RemoteTest, SetVolumeIsLoggedNotifiedAndAnswered) {
  // The fractional id is cut, not rounded: 17.9 is answered as 17. The level of 40 shows up as a
  // whole sentence in the answer, but as the bare "40%" in the log and the notice.
  runner.runRemote({{"id", 17.9}, {"command", "volume.set"}, {"params", {{"level", 40}}}});
  EXPECT_EQ(lastAnswer(), (Json{{"id", 17},
                                {"ok", true},
                                {"result", {{"message", "Volume set to 40%"}}},
                                {"status", {{"snapshot", true}}}}));
  auto row = store.getState().Log.back();
  EXPECT_EQ(row.Source, "website");
  EXPECT_EQ(row.Action, "Set volume");
  EXPECT_TRUE(row.OK);
  EXPECT_EQ(row.Detail, "40%");
  EXPECT_EQ(notices.shown(),
            (std::vector<test::Notice>{{"Done from the website", "Set volume \u2014 40%"}}));
  // This one pause comes before the status is read, so that the new volume can show in the
  // snapshot.
  EXPECT_EQ(clock.slept(), std::vector<nanoseconds>{milliseconds(250)});
  EXPECT_EQ(order, (std::vector<std::string>{"task", "status"}));  // notice, then the status
}

TEST_F(RemoteTest, RefreshIsQuietAndEmpty) {
  runner.runRemote({{"id", 3}, {"command", "status.refresh"}});
  // A success with nothing to say still carries a result, an empty object, whereas a failure has
  // no result field.
  EXPECT_EQ(lastAnswer()["result"], Json::object());
  EXPECT_EQ(store.getState().Log.back().Action, "Refresh status");
  EXPECT_EQ(store.getState().Log.back().Detail, "");
  EXPECT_TRUE(notices.shown().empty());
}

TEST_F(RemoteTest, FailuresAreLoggedAndNotifiedWithTheirReason) {
  // A known command that this PC lacks is logged under its readable title, here "Wi-Fi on / off".
  // An unknown one, like "rm.rf" below, has no title and is logged under its raw name.
  runner.runRemote({{"id", 4}, {"command", "wifi.radio"}, {"params", {{"on", true}}}});
  EXPECT_EQ(lastAnswer()["error"], "This PC does not support that control");
  EXPECT_EQ(lastAnswer()["ok"], false);
  EXPECT_FALSE(lastAnswer().contains("result"));
  auto row = store.getState().Log.back();
  EXPECT_EQ(row.Action, "Wi-Fi on / off");
  EXPECT_EQ(row.Detail, "This PC does not support that control");
  EXPECT_EQ(notices.shown().back(),
            (test::Notice{"Website action not done",
                          "Wi-Fi on / off \u2014 This PC does not support that control"}));

  // Without an id the answer goes out with id 0.
  runner.runRemote({{"command", "rm.rf"}});
  EXPECT_EQ(lastAnswer()["id"], 0);
  EXPECT_EQ(lastAnswer()["error"], "This action is not allowed");
  EXPECT_EQ(store.getState().Log.back().Action, "rm.rf");

  runner.runRemote(Json::object());  // no command at all
  EXPECT_EQ(lastAnswer()["error"], "This action is not allowed");
}

TEST_F(RemoteTest, PausedRunsNothing) {
  // The "open" capability is present, so the refusal below can only come from this setting. A
  // paused command is still answered, logged and notified.
  store.withState([](State& s) { s.Settings.AllowRemote = false; });
  runner.runRemote({{"id", 5}, {"command", "open.taskmgr"}});
  EXPECT_EQ(lastAnswer()["error"], "Remote control is paused on this PC");
  EXPECT_TRUE(pc->events("opened").empty());
  EXPECT_EQ(store.getState().Log.back().Detail, "Remote control is paused on this PC");
  EXPECT_EQ(notices.shown().back().title, "Website action not done");
}

TEST_F(RemoteTest, NotificationsOffShowNothing) {
  store.withState([](State& s) { s.Settings.Notify = false; });
  // volume.set normally brings a notice, so an empty list here is the work of the setting.
  runner.runRemote({{"id", 6}, {"command", "volume.set"}, {"params", {{"level", 1}}}});
  EXPECT_TRUE(notices.shown().empty());
}

TEST_F(RemoteTest, SleepAnswersAtOnceThenFollowsUp) {
  runner.runRemote({{"id", 7}, {"command", "power.sleep"}});
  // No 250 ms pause; the answer goes out before the follow-up's own wait.
  EXPECT_EQ(clock.slept(), std::vector<nanoseconds>{milliseconds(1500)});
  // The first task is the notice, then the status is read for the answer, and the second task is
  // the follow-up with its 1500 ms wait.
  EXPECT_EQ(order, (std::vector<std::string>{"task", "status", "task"}));
  // The answer is the last call made to the website; the follow-up sends nothing more.
  EXPECT_EQ(web.calls().back(), "command_response.php");
  EXPECT_EQ(pc->events("sleep").size(), 1u);
}

// Whatever the outcome: reading commands bring no notification, and a PC about
// to go down answers without the wait that lets a change show in the status.
TEST_F(RemoteTest, QuietAndUnsettledCommands) {
  struct Case {
    std::string command;
    bool notified, waits;
  };
  const Case cases[] = {
      {"volume.set", true, true},      {"status.refresh", false, true},
      {"wifi.scan", false, true},      {"apps.list", false, true},
      {"battery.health", false, true}, {"power.shutdown", true, false},
      {"power.restart", true, false},  {"power.hibernate", true, false},
      {"power.lock", true, true},      {"display.off", true, true},
      {"not.a.command", true, true},
  };
  for (const auto& c : cases) {
    // Notices and pauses pile up over the rows, so each row compares with the counts taken just
    // before its own command.
    const size_t shown = notices.shown().size();
    const size_t waited = clock.slept().size();
    runner.runRemote({{"id", 1}, {"command", c.command}, {"params", {{"level", 5}}}});
    EXPECT_EQ(notices.shown().size() > shown, c.notified) << c.command;
    const auto slept = clock.slept();
    // Growth alone proves nothing, because a follow-up may sleep too. The first new pause must be
    // the 250 ms one, and the size test keeps the index in range when there was no pause.
    EXPECT_EQ(slept.size() > waited && slept[waited] == milliseconds(250), c.waits) << c.command;
  }
}

TEST_F(RemoteTest, AnswerIsTriedThreeTimesTwoSecondsApart) {
  web.byDefault("command_response.php", std::nullopt);
  runner.runRemote({{"id", 8}, {"command", "status.refresh"}});
  EXPECT_EQ(web.count("command_response.php"), 3);
  // One 250 ms pause before the status, then 2 s for each of the three failed tries: 6.25 s in all
  // on the fake clock.
  EXPECT_EQ(clock.slept(),
            (std::vector<nanoseconds>{milliseconds(250), seconds(2), seconds(2), seconds(2)}));

  web.clear();
  web.byDefault("command_response.php", okAnswer());
  // The queued entry is used up before the default applies, so the first try gets no reply and the
  // second is accepted.
  web.queue("command_response.php", std::nullopt);
  runner.runRemote({{"id", 9}, {"command", "status.refresh"}});
  EXPECT_EQ(web.count("command_response.php"), 2);  // the second attempt went through
}

TEST_F(RemoteTest, UnlinkedStopsTheAttempts) {
  // A 401 with "revoked" unlinks the PC, so trying again is pointless. No reply at all, as in the
  // test above, is worth another try.
  web.byDefault("command_response.php", test::refusal(401, "revoked"));
  runner.runRemote({{"id", 10}, {"command", "status.refresh"}});
  EXPECT_EQ(web.count("command_response.php"), 1);
  EXPECT_FALSE(store.getState().Linked);
}

}  // namespace
}  // namespace vsk
