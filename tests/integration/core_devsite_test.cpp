// The agent's core against the reference website over real HTTP on 127.0.0.1:
// linking, heartbeats and polls, the token rules and the loop's timings. The
// agent's waits run on a fake clock.
#include <gtest/gtest.h>

#include <thread>

#include "core/agent.h"
#include "core/link.h"
#include "core/remote.h"
#include "devsite/devsite.h"
#include "os/posix/posix.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;

class NoName final : public SystemPort {
 public:
  std::string computerName() override { return "TESTPC"; }
};

class CoreDevsiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = devsite::Devsite::start({});
    ASSERT_TRUE(d) << d.error().text;
    site = std::move(*d);
    api = std::make_unique<ApiClient>(web, store, clock, notices, conn, site->baseUrl());
    makeAgent();
    store.loadState();
  }
  void makeAgent() {
    agent = std::make_unique<Agent>(*api, store, clock, conn, wake, status, system,
                                    [this](const Json& cmd) {
                                      ran.push_back(cmd);
                                      answerNotAvailable(*api, clock, cmd, agent->statusPayload());
                                    });
    linker = std::make_unique<Linker>(
        *api, store, clock, notices, conn, wake, [] { return std::string("Windows 11 Pro"); },
        inlineTasks());
  }

  Json control(devsite::Answer a) {
    EXPECT_TRUE(a) << a.error().message;
    return a ? *a : Json();
  }
  Json device() {
    auto list = control(site->site().devices())["devices"];
    return list.empty() ? Json() : list[0];
  }
  int64_t deviceId() { return store.getState().DeviceID; }
  // Links by pairing code and takes the wake-up that linking posts, so that the
  // loop's waits show; true when there was one.
  bool pairAndLink() {
    auto code = control(site->site().pairCode({{"account", "demo@example.com"}}))["code"];
    auto linked = linker->doLink(code.get<std::string>(), "Den PC");
    EXPECT_TRUE(linked) << linked.error().text;
    return wake.waitKick(seconds(0));
  }
  std::vector<nanoseconds> passWaits() {
    size_t before = clock.slept().size();
    agent->pass();
    auto all = clock.slept();
    return {all.begin() + before, all.end()};
  }

  std::unique_ptr<devsite::Devsite> site;
  test::FakeFiles files;
  test::FakeProtector protector;
  test::FakeCrypto crypto;
  test::FakeClock clock;
  StateStore store{files, protector, crypto, clock, "/cfg"};
  RecordedNotices notices;
  Connection conn{clock, notices};
  WakeQueue wake{clock};
  CurlWeb web;
  PlainStatus status{"Windows 11 Pro"};
  NoName system;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<Agent> agent;
  std::unique_ptr<Linker> linker;
  std::vector<Json> ran;
};

TEST_F(CoreDevsiteTest, PasswordLoginThenApproval) {
  for (const char* login : {"demo@example.com", "demo"}) {
    auto user = linker->doLogin(login, "demo-password");
    ASSERT_TRUE(user) << user.error().text;
    EXPECT_EQ((**user)["name"], "Demo User");
  }
  ASSERT_TRUE(linker->doLink("", "Den PC"));
  State s = store.getState();
  EXPECT_TRUE(s.Linked);
  EXPECT_EQ(s.UserEmail, "demo@example.com");
  EXPECT_GT(s.DeviceID, 0);
  Json d = device();
  EXPECT_EQ(d["name"], "Den PC");
  EXPECT_EQ(d["os"], "Windows 11 Pro");
  EXPECT_EQ(d["linked"], true);
  EXPECT_EQ(d["device_uid"], s.DeviceUID);
}

TEST_F(CoreDevsiteTest, LoginRefusals) {
  auto wrong = linker->doLogin("demo", "nope");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, ErrorKind::api);
  auto pairing = linker->doLogin("pairing@example.com", "demo-password");
  ASSERT_FALSE(pairing);
  EXPECT_EQ(pairing.error().code, "use_pairing");
  auto badCode = linker->doLink("ZZZZ-0000", "Den PC");
  ASSERT_FALSE(badCode);
  EXPECT_FALSE(store.getState().Linked);
}

TEST_F(CoreDevsiteTest, PairingCodeLinkThenFirstHeartbeatAndPoll) {
  // The link wakes the loop, whose first pass sends a heartbeat and polls.
  EXPECT_TRUE(pairAndLink());
  EXPECT_EQ(conn.getConn().conn, "connected");
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  Json d = device();
  EXPECT_EQ(d["heartbeats"], 1);
  EXPECT_EQ(d["last_heartbeat"]["name"], "Den PC");
  EXPECT_EQ(d["last_heartbeat"]["status"]["app"]["version"], "1.1.0");
}

TEST_F(CoreDevsiteTest, CommandsAreHandedOnAndAnswered) {
  pairAndLink();
  for (const char* name : {"status.refresh", "volume.set"}) {
    control(site->site().queueCommand(
        {{"device_id", deviceId()}, {"command", name}, {"params", {{"level", 40}}}}));
  }
  EXPECT_TRUE(passWaits().empty());  // commands: no wait
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0]["command"], "status.refresh");
  EXPECT_EQ(ran[1]["params"]["level"], 40);
  auto answers = control(site->site().responses(deviceId()))["responses"];
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["id"], ran[0]["id"]);
  EXPECT_EQ(answers[0]["ok"], false);
  EXPECT_TRUE(answers[0]["status"].is_object());
  passWaits();
  EXPECT_EQ(device()["heartbeats"], 2);  // a fresh status after the commands
}

TEST_F(CoreDevsiteTest, LogoutUnlinksOnTheWebsite) {
  pairAndLink();
  linker->doUnlink();
  EXPECT_FALSE(store.getState().Linked);
  EXPECT_EQ(device()["linked"], false);
  EXPECT_EQ(store.getState().Log.back().Detail, "Demo User");
}

TEST_F(CoreDevsiteTest, ExpiredTokensAreRefreshedOnceAndTheCallRepeated) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceId()}, {"expire_tokens", true}}));
  auto r = api->authCall("heartbeat.php", Json{{"status", Json::object()}});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(store.getState().Linked);
  EXPECT_EQ(device()["heartbeats"], 1);
  // The old refresh token was spent: a refresh with the stored (new) one works.
  ASSERT_TRUE(api->accessToken(true));
  EXPECT_TRUE(store.getState().Linked);
}

TEST_F(CoreDevsiteTest, SecondUnauthorisedAnswerUnlinks) {
  pairAndLink();
  // Every token from now on is born expired: the refresh cannot cure the 401.
  control(site->site().changeDevice(
      {{"device_id", deviceId()}, {"token_lifetime", 0}, {"expire_tokens", true}}));
  auto r = api->authCall("heartbeat.php", Json{{"status", Json::object()}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  State s = store.getState();
  EXPECT_FALSE(s.Linked);
  EXPECT_EQ(s.Log.back().Detail,
            "Please log in again to keep controlling this PC from the website.");
  EXPECT_EQ(device()["heartbeats"], 0);
}

TEST_F(CoreDevsiteTest, OurOwnExpiryRefreshesBeforeCalling) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceId()}, {"token_lifetime", 60}}));
  ASSERT_TRUE(api->accessToken(true));  // a token with the short lifetime
  std::string first = store.getState().AccessEnc;
  clock.advance(seconds(31));  // past lifetime minus 30 seconds
  ASSERT_TRUE(api->authCall("get_commands.php"));
  EXPECT_NE(store.getState().AccessEnc, first);
}

TEST_F(CoreDevsiteTest, RevokedPcIsUnlinkedAndToldOnce) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceId()}, {"revoke", true}}));
  EXPECT_TRUE(passWaits().empty());  // unlinked: the next pass starts at once
  const std::string msg = "This PC was unlinked from your account on the website.";
  State s = store.getState();
  EXPECT_FALSE(s.Linked);
  EXPECT_EQ(s.UserName, "Demo User");
  EXPECT_EQ(s.Log.back().Action, "Signed out");
  EXPECT_EQ(s.Log.back().Detail, msg);
  auto shown = notices.shown();
  ASSERT_EQ(shown.size(), 2u);  // "This PC is linked", then this
  EXPECT_EQ(shown[1], (Notice{"Voskari", msg}));
  EXPECT_EQ(conn.getConn().conn, "signed_out");
  EXPECT_EQ(conn.getConn().msg, msg);
  passWaits();
  EXPECT_EQ(notices.shown().size(), 2u);
}

TEST_F(CoreDevsiteTest, RefreshRefusedUnlinks) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceId()}, {"revoke", true}}));
  auto r = api->accessToken(true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  EXPECT_FALSE(store.getState().Linked);
  EXPECT_EQ(store.getState().Log.back().Action, "Signed out");
}

TEST_F(CoreDevsiteTest, TwoCallersNeedingARefreshSpendOneRefreshToken) {
  pairAndLink();
  clock.advance(hours(2));  // our stored expiry has passed
  bool ok[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] { ok[i] = api->authCall("get_commands.php").has_value(); });
  }
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
  EXPECT_TRUE(store.getState().Linked);  // a spent refresh token would have unlinked
}

TEST_F(CoreDevsiteTest, BackOffWhileTheWebsiteFailsAndResetAfterAGoodPoll) {
  pairAndLink();
  agent->pass();  // the first heartbeat
  control(site->site().setFault({{"endpoint", "get_commands.php"}, {"mode", "500"}, {"count", 3}}));
  std::vector<nanoseconds> waits;
  for (int i = 0; i < 3; ++i) {
    auto w = passWaits();
    waits.insert(waits.end(), w.begin(), w.end());
  }
  EXPECT_EQ(waits, (std::vector<nanoseconds>{seconds(5), seconds(10), seconds(15)}));
  EXPECT_EQ(conn.getConn().conn, "offline");
  EXPECT_EQ(conn.getConn().msg, "Unexpected answer from the website (HTTP 500)");
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});  // a good poll
  EXPECT_EQ(conn.getConn().conn, "connected");
  control(site->site().setFault({{"endpoint", "get_commands.php"}, {"mode", "garbage"}}));
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});  // back to the first step
  EXPECT_TRUE(store.getState().Linked);
}

TEST_F(CoreDevsiteTest, HangUpWithoutAnswerIsATransportFailure) {
  pairAndLink();
  // Two: a client retries once on a fresh connection when a reused one dies.
  control(site->site().setFault({{"endpoint", "heartbeat.php"}, {"mode", "drop"}, {"count", 2}}));
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  EXPECT_EQ(conn.getConn().conn, "offline");
  EXPECT_EQ(conn.getConn().msg, kCannotReach);
  EXPECT_EQ(device()["heartbeats"], 0);
  passWaits();
  EXPECT_EQ(device()["heartbeats"], 1);
  EXPECT_EQ(conn.getConn().conn, "connected");
}

TEST_F(CoreDevsiteTest, FastModeForNinetySeconds) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceId()}, {"fast", true}}));
  agent->pass();
  control(site->site().changeDevice({{"device_id", deviceId()}, {"fast", false}}));
  nanoseconds total{0};
  while (total < seconds(120)) {
    auto w = passWaits();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], total < seconds(88) ? seconds(2) : seconds(5)) << total.count();
    total += w[0];
  }
}

TEST_F(CoreDevsiteTest, PausedWhileRemoteControlIsOff) {
  pairAndLink();
  store.withState([](State& s) { s.Settings_.AllowRemote = false; });
  agent->pass();
  EXPECT_EQ(conn.getConn().conn, "paused");
  EXPECT_EQ(device()["last_heartbeat"]["status"]["app"]["remote"], false);
}

TEST_F(CoreDevsiteTest, OfflineWhenNothingListens) {
  pairAndLink();
  site.reset();  // the website goes away, kept-alive connections too
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  EXPECT_EQ(conn.getConn().conn, "offline");
  EXPECT_EQ(conn.getConn().msg, kCannotReach);
  EXPECT_TRUE(store.getState().Linked);
}

}  // namespace
}  // namespace vsk
