/*
 * Checks the client for the website's API: the request it builds, how it judges an answer and how
 * it keeps its tokens usable. An authenticated call takes the access token from the store and
 * refreshes it first if it has run out. When the website answers that the token has expired, the
 * client refreshes once and repeats the call; a second 401, or one for another reason, ends the
 * link in the store. The tests script the answers in advance and then read back the recorded
 * requests, the stored state and the notices.
 */
#include "core/api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "unit/fake_web.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;
using test::FakeWeb;
using test::okAnswer;
using test::refusal;

// The store and clock come from the base class, which is constructed before the members, so conn
// and api can safely take references to them. The client refers to the members declared before it.
class ApiTest : public ::testing::Test, protected test::StoreFixture {
 protected:
  test::RecordedNotices notices;
  Connection conn{clock, notices};
  FakeWeb web;
  ApiClient api{{web, store, clock, notices, conn, "https://site.test/base"}};

  // Links and stores the tokens in one update of the state. A life of 0 gives a token that already
  // counts as expired, which the refresh tests use.
  void link(const std::string& access = "A1", const std::string& refresh = "R1", int life = 3600) {
    store.withState([&](State& s) {
      s.Linked = true;
      s.DeviceID = 7;
      s.UserName = "Demo User";
      store.setTokens(s, access, refresh, life);
    });
  }
  // Static, so that a scripted answer can call it from a lambda that captures nothing.
  static WebAnswer tokens(const std::string& access, const std::string& refresh, Json life = 3600) {
    return okAnswer({{"access_token", access}, {"refresh_token", refresh}, {"expires_in", life}});
  }
};

TEST_F(ApiTest, RequestEnvelope) {
  web.queue("login.php", okAnswer());
  ASSERT_TRUE(api.call("login.php", Json{{"z", 1}, {"a", "<x>"}}, ""));
  web.queue("heartbeat.php", okAnswer());
  ASSERT_TRUE(api.call("heartbeat.php", std::nullopt, "TOK"));
  auto reqs = web.requests();
  EXPECT_EQ(reqs[0].url, "https://site.test/base/api/pc/login.php");
  // The keys come out sorted, not in the order given, and angle brackets are escaped.
  EXPECT_EQ(reqs[0].body, R"({"a":"\u003cx\u003e","z":1})");
  EXPECT_EQ(test::header(reqs[0], "Content-Type"), "application/json");
  EXPECT_EQ(test::header(reqs[0], "User-Agent"), "Voskari/1.1.0");
  EXPECT_EQ(test::header(reqs[0], "X-App-Build"), "##VSK-VERSION=1.1.0##");
  EXPECT_EQ(test::header(reqs[0], "Authorization"), "");
  EXPECT_EQ(reqs[0].timeout, seconds(25));
  EXPECT_EQ(reqs[0].maxRedirects, 10);
  EXPECT_EQ(reqs[0].maxBody, 4u * 1024 * 1024);
  // A call without a body still sends an empty JSON object.
  EXPECT_EQ(reqs[1].body, "{}");
  // The same token travels in two headers, and an empty token, as in the first request, leaves
  // Authorization empty.
  EXPECT_EQ(test::header(reqs[1], "Authorization"), "Bearer TOK");
  EXPECT_EQ(test::header(reqs[1], "X-Device-Token"), "TOK");
}

TEST_F(ApiTest, AnswersAreJudgedByOkAlone) {
  struct Case {
    const char* name;
    std::optional<WebAnswer> reply;
    bool ok;
    std::string code, text;
    int status;
  };
  // Success needs the JSON value true, whatever the HTTP status: text and 1 are refusals, and a
  // 500 with true succeeds. An error that is not text gives an empty code, and an empty message
  // gives the stock text. The 3 MB message stays below the 4 MB body limit, so what shortens it is
  // the cap on messages. An answer that is not a JSON object, or is nested too deeply, is
  // bad_response.
  const Case cases[] = {
      {"500 with ok true", WebAnswer{500, R"({"ok":true,"x":1})"}, true, "", "", 0},
      {"200 with ok false", WebAnswer{200, R"({"ok":false,"error":"nope","message":"No."})"}, false,
       "nope", "No.", 200},
      {"ok as text", WebAnswer{200, R"({"ok":"true"})"}, false, "",
       "The website refused the request", 200},
      {"ok as 1", WebAnswer{200, R"({"ok":1})"}, false, "", "The website refused the request", 200},
      {"empty message", WebAnswer{403, R"({"ok":false,"error":7,"message":""})"}, false, "",
       "The website refused the request", 403},
      {"3 MB message and a long code",
       WebAnswer{400, R"({"ok":false,"error":")" + std::string(1000, 'c') + R"(","message":")" +
                          std::string(3 << 20, 'm') + "\"}"},
       false, std::string(kMaxRefusalCode, 'c'), std::string(kMaxRefusalMessage, 'm'), 400},
      {"not json", WebAnswer{502, "<html>Bad gateway</html>"}, false, "bad_response",
       "Unexpected answer from the website (HTTP 502)", 502},
      {"cut off", WebAnswer{200, R"({"ok":tr)"}, false, "bad_response",
       "Unexpected answer from the website (HTTP 200)", 200},
      {"array", WebAnswer{200, "[true]"}, false, "bad_response",
       "Unexpected answer from the website (HTTP 200)", 200},
      {"20,000 nested arrays",
       WebAnswer{200, "{\"ok\":true,\"commands\":" + std::string(20000, '[') +
                          std::string(20000, ']') + "}"},
       false, "bad_response", "Unexpected answer from the website (HTTP 200)", 200},
      {"empty", WebAnswer{204, ""}, false, "bad_response",
       "Unexpected answer from the website (HTTP 204)", 204},
      {"transport", std::nullopt, false, "", kCannotReach, 0},
  };
  for (const auto& c : cases) {
    web.queue("login.php", c.reply);
    auto r = api.call("login.php", std::nullopt, "");
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().code, c.code) << c.name;
      EXPECT_EQ(r.error().text, c.text) << c.name;
      EXPECT_EQ(r.error().status, c.status) << c.name;
      // Status 0 stands for no HTTP answer at all, so the transport case expects plain, while the
      // 502 page expects api.
      EXPECT_EQ(r.error().kind, c.status ? ErrorKind::api : ErrorKind::plain) << c.name;
    }
  }
}

TEST_F(ApiTest, NotLinkedCallsNothing) {
  auto r = api.authCall("heartbeat.php");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  EXPECT_TRUE(web.calls().empty());
}

TEST_F(ApiTest, FreshTokenIsUsedUntilItsExpiry) {
  link("A1", "R1", 3600);
  web.byDefault("heartbeat.php", okAnswer());
  ASSERT_TRUE(api.authCall("heartbeat.php"));
  // The token is stored as expiring 30 seconds early, at 3570, so at 3569 it still serves.
  clock.advance(seconds(3569));
  ASSERT_TRUE(api.authCall("heartbeat.php"));
  EXPECT_EQ(web.count("refresh.php"), 0);

  // At exactly 3570 the token already counts as expired, so the limit itself belongs to the
  // refresh side.
  clock.advance(seconds(1));  // lifetime minus 30 seconds has passed
  web.queue("refresh.php", tokens("A2", "R2", 60));
  ASSERT_TRUE(api.authCall("heartbeat.php"));
  auto reqs = web.requests();
  // Requests 0 and 1 were the first two heartbeats, 2 is the refresh and 3 the heartbeat that
  // waited for it. The refresh carries its token in the body and no access token in the header.
  EXPECT_EQ(reqs[2].body, R"({"refresh_token":"R1"})");
  EXPECT_EQ(test::header(reqs[2], "Authorization"), "");
  EXPECT_EQ(test::header(reqs[3], "X-Device-Token"), "A2");
  State s = store.getState();
  EXPECT_EQ(store.unprotect(s.RefreshEnc), "R2");
  // The new lifetime of 60 seconds less the 30-second margin.
  EXPECT_EQ(s.AccessExp, clock.now() + seconds(30));
}

// The access token is kept decrypted in memory; a token stored by anyone else
// (linking again, or unlinking and linking) must be the one sent next.
TEST_F(ApiTest, TokenStoredElsewhereIsTheOneSentNext) {
  web.byDefault("heartbeat.php", okAnswer());
  link("A1", "R1");
  ASSERT_TRUE(api.authCall("heartbeat.php"));
  link("A2", "R2");
  ASSERT_TRUE(api.authCall("heartbeat.php"));
  store.withState([](State& s) { StateStore::clearLink(s); });
  // The token in memory must not outlive the link: this call fails without a request, which is why
  // four calls leave three requests below.
  EXPECT_FALSE(api.authCall("heartbeat.php"));
  link("A3", "R3");
  ASSERT_TRUE(api.authCall("heartbeat.php"));

  auto reqs = web.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(test::header(reqs[0], "X-Device-Token"), "A1");
  EXPECT_EQ(test::header(reqs[1], "X-Device-Token"), "A2");
  EXPECT_EQ(test::header(reqs[2], "X-Device-Token"), "A3");
  EXPECT_EQ(web.count("refresh.php"), 0);
}

TEST_F(ApiTest, ExpiredTokenAnswerRefreshesOnceAndRepeats) {
  for (std::string code : {"token_expired", "invalid_token"}) {
    // Linking again puts A1 back after the first round stored A2, and clearing the record lets
    // calls() show this round alone.
    link("A1", "R1");
    web.clear();
    web.queue("heartbeat.php", refusal(401, code));
    web.queue("refresh.php", tokens("A2", "R2"));
    web.queue("heartbeat.php", okAnswer({{"fast", true}}));
    auto r = api.authCall("heartbeat.php");
    ASSERT_TRUE(r) << code;
    EXPECT_EQ((*r)["fast"], true);
    EXPECT_EQ(web.calls(),
              (std::vector<std::string>{"heartbeat.php", "refresh.php", "heartbeat.php"}));
    EXPECT_TRUE(store.getState().Linked);
  }
}

TEST_F(ApiTest, SecondUnauthorisedAnswerUnlinks) {
  link();
  web.queue("heartbeat.php", refusal(401, "token_expired"));
  web.queue("refresh.php", tokens("A2", "R2"));
  // The repeated call is refused with the same code, which now unlinks instead of refreshing
  // again; otherwise a website that kept refusing could keep the call going round.
  web.queue("heartbeat.php", refusal(401, "token_expired"));
  auto r = api.authCall("heartbeat.php");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  State s = store.getState();
  EXPECT_FALSE(s.Linked);
  EXPECT_EQ(s.UserName, "Demo User");  // the website's unlinking keeps the names
  EXPECT_EQ(s.Log.back().Detail,
            "Please log in again to keep controlling this PC from the website.");
  EXPECT_EQ(conn.getConn().conn, "signed_out");
}

TEST_F(ApiTest, RevokedTellsTheUserOnce) {
  link();
  // Set as the default, so a second request would be answered too and would show up in the counts
  // below.
  web.byDefault("get_commands.php", refusal(401, "revoked", "Device revoked"));
  ASSERT_FALSE(api.authCall("get_commands.php"));
  ASSERT_FALSE(api.authCall("get_commands.php"));  // already unlinked: nothing more
  const std::string msg = "This PC was unlinked from your account on the website.";
  EXPECT_EQ(notices.shown(), (std::vector<test::Notice>{{"Voskari", msg}}));
  State s = store.getState();
  ASSERT_EQ(s.Log.size(), 1u);
  EXPECT_EQ(s.Log[0].Source, "website");
  EXPECT_EQ(s.Log[0].Action, "Signed out");
  EXPECT_FALSE(s.Log[0].OK);
  EXPECT_EQ(s.Log[0].Detail, msg);
  EXPECT_EQ(conn.getConn().conn, "signed_out");
  EXPECT_EQ(conn.getConn().msg, msg);
  // Unlinking also wipes the stored access token, so the next call stops before the web.
  EXPECT_EQ(s.AccessEnc, "");
  EXPECT_EQ(web.count("get_commands.php"), 1);
}

TEST_F(ApiTest, UnauthorisedAnswerThatIsNotJsonUnlinks) {
  link();
  // The body has no code to read, so the status 401 alone decides. Without one of the two codes
  // for an expired token, no refresh is tried.
  web.queue("heartbeat.php", WebAnswer{401, "Unauthorized"});
  auto r = api.authCall("heartbeat.php");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  EXPECT_EQ(web.count("refresh.php"), 0);
  EXPECT_FALSE(store.getState().Linked);
}

TEST_F(ApiTest, RefreshFailures) {
  struct Case {
    const char* name;
    std::optional<WebAnswer> reply;
    bool linkedAfter;
    ErrorKind kind;
  };
  // A refresh ends the link when the website itself answers 401. A server error or a lost
  // connection says nothing about the tokens, so R1 must survive for a later try.
  const Case cases[] = {
      {"401 unlinks", refusal(401, "invalid_token"), false, ErrorKind::unlinked},
      {"500 keeps the tokens", refusal(500, "oops", "Try later"), true, ErrorKind::api},
      {"transport keeps the tokens", std::nullopt, true, ErrorKind::plain},
  };
  for (const auto& c : cases) {
    // Links afresh for each case, since the first one removes the link; the lifetime of 0 forces
    // accessToken() to refresh.
    link("A1", "R1", 0);  // already expired
    web.queue("refresh.php", c.reply);
    auto r = api.accessToken();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(store.getState().Linked, c.linkedAfter) << c.name;
    if (c.linkedAfter) {
      EXPECT_EQ(store.unprotect(store.getState().RefreshEnc), "R1") << c.name;
    }
  }
}

TEST_F(ApiTest, MissingRefreshTokenUnlinksSilently) {
  // Expired and with no refresh token, there is nothing to send, so the link is dropped without a
  // request, a notice or a log entry.
  link("A1", "", 0);
  auto r = api.accessToken();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  EXPECT_TRUE(web.calls().empty());
  EXPECT_TRUE(notices.shown().empty());
  EXPECT_TRUE(store.getState().Log.empty());
  EXPECT_FALSE(store.getState().Linked);
}

TEST_F(ApiTest, RefreshAnswerWithoutRefreshTokenLeavesNone) {
  link("A1", "R1", 0);
  web.queue("refresh.php", okAnswer({{"access_token", "A2"}, {"expires_in", "3600"}}));
  // The new token is returned although its stored expiry has already passed, so a later call would
  // need a refresh again.
  ASSERT_EQ(api.accessToken(), "A2");
  State s = store.getState();
  // The old R1 is not kept when the answer brings no replacement.
  EXPECT_EQ(s.RefreshEnc, "");
  // A lifetime of 0 less the 30-second margin lies 30 seconds in the past.
  EXPECT_EQ(s.AccessExp, clock.now() - seconds(30));  // a lifetime as text counts as 0
}

TEST_F(ApiTest, TwoCallersNeedingARefreshSpendOneRefreshToken) {
  link("A1", "R1", 0);
  web.queue("refresh.php", [](const WebRequest&) -> std::optional<WebAnswer> {
    std::this_thread::sleep_for(milliseconds(50));  // widens the window; not relied on
    return tokens("A2", "R2");
  });
  // Whichever thread comes second has to find A2 already stored; if it sent R1 again, it would get
  // this refusal and lose the link.
  web.queue("refresh.php", refusal(401, "invalid_token"));  // a second refresh would unlink
  std::string got[2];
  // The threads write to separate elements, which are read after both joins, so the array needs no
  // lock.
  std::thread a([&] { got[0] = api.accessToken().value_or("error"); });
  std::thread b([&] { got[1] = api.accessToken().value_or("error"); });
  a.join();
  b.join();
  EXPECT_EQ(got[0], "A2");
  EXPECT_EQ(got[1], "A2");
  EXPECT_EQ(web.count("refresh.php"), 1);
  EXPECT_TRUE(store.getState().Linked);
}

TEST_F(ApiTest, ManyCallsRefusedForOneExpiryMakeOneRefresh) {
  constexpr int kCalls = 50;
  link("A1", "R1");
  // Every call with the old token is held until all have arrived, so that each
  // of them is refused and each asks for a refresh.
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  web.byDefault("heartbeat.php", [&](const WebRequest& req) -> std::optional<WebAnswer> {
    // The repeated calls carry A2 and pass straight through; holding them as well would count them
    // as arrivals.
    if (test::header(req, "X-Device-Token") != "A1") return okAnswer();
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    // The limit of 30 seconds lets the test fail on the count below instead of hanging when too
    // few calls arrive.
    cv.wait_for(lock, seconds(30), [&] { return arrived >= kCalls; });
    return refusal(401, "token_expired");
  });
  web.queue("refresh.php", tokens("A2", "R2"));
  web.byDefault("refresh.php", refusal(401, "invalid_token"));  // a second refresh unlinks

  std::vector<std::thread> threads;
  // Atomic because fifty threads add to it, each 1 for success or 0 for failure.
  std::atomic<int> succeeded = 0;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([&] { succeeded += api.authCall("heartbeat.php").has_value(); });
  for (auto& t : threads) t.join();
  // Read without the mutex, which is sound here because all the threads have been joined.
  EXPECT_EQ(arrived, kCalls);
  EXPECT_EQ(web.count("refresh.php"), 1);
  // The 49 calls that did not refresh must also pick up A2 and repeat, not just the one that did.
  EXPECT_EQ(succeeded, kCalls);
  EXPECT_TRUE(store.getState().Linked);
}

}  // namespace
}  // namespace vsk
