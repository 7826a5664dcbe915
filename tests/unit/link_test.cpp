/*
 * Drives linking and unlinking against a fake website: a test queues an answer for an endpoint,
 * calls the linker, then compares the requests sent, the stored state, the connection state and
 * the log. A password login only yields a ticket, kept as the pending login until doLink with an
 * empty pairing code uses it up. With a pairing code, doLink needs no ticket and leaves a pending
 * one in place. Requests are indexed in the order sent, so after a login the link request is
 * number 1.
 */
#include "core/link.h"

#include <gtest/gtest.h>

#include "unit/core_fixture.h"

namespace vsk {
namespace {

using test::okAnswer;
using test::refusal;

class LinkTest : public ::testing::Test, protected test::CoreFixture {
 protected:
  // The device id is deliberately not whole: 12.9 must be stored as 12, cut off and not rounded to
  // 13.
  static WebAnswer linked() {
    return okAnswer({{"user", {{"name", "Demo User"}, {"email", "demo@example.com"}}},
                     {"device_id", 12.9},
                     {"access_token", "A1"},
                     {"refresh_token", "R1"},
                     {"expires_in", 3600}});
  }
};

TEST_F(LinkTest, PasswordLoginThenApproval) {
  web.queue("login.php", okAnswer({{"ticket", "T1"}, {"user", {{"name", "Demo User"}}}}));
  auto user = linker.doLogin("demo", "pw ");
  ASSERT_TRUE(user);
  EXPECT_EQ((**user)["name"], "Demo User");
  // The trailing space of the password is sent as typed; trimming it would change the password.
  EXPECT_EQ(web.requests()[0].body, R"({"device_uid":")" + store.getState().DeviceUID +
                                        R"(","login":"demo","password":"pw "})");
  EXPECT_FALSE(store.getState().Linked);  // nothing stored yet
  EXPECT_EQ(linker.pendingLogin().ticket, "T1");
  EXPECT_EQ(linker.pendingLogin().at, clock.steady());

  web.queue("link_device.php", linked());
  ASSERT_TRUE(linker.doLink("", "Den PC"));
  auto body = *parseJSON(web.requests()[1].body);
  // Comparing the whole body also proves that no pair_code is sent when the link rests on a
  // ticket.
  EXPECT_EQ(body, (Json{{"app_version", "1.1.0"},
                        {"device_uid", store.getState().DeviceUID},
                        {"name", "Den PC"},
                        {"os", "Windows 11 Pro"},
                        {"ticket", "T1"}}));
  State s = store.getState();
  EXPECT_TRUE(s.Linked);
  EXPECT_EQ(s.DeviceID, 12);
  EXPECT_EQ(s.DeviceName, "Den PC");
  EXPECT_EQ(s.UserEmail, "demo@example.com");
  EXPECT_EQ(s.LinkedAt, clock.now());
  // The refresh token is kept only in protected form, so it has to be unprotected before it can be
  // compared.
  EXPECT_EQ(store.unprotect(s.RefreshEnc), "R1");
  EXPECT_EQ(s.Log.back().Action, "Linked to Demo User");
  EXPECT_EQ(s.Log.back().Detail, "");
  EXPECT_EQ(conn.getConn().conn, "connected");
  EXPECT_TRUE(wake.waitKick(std::chrono::seconds(30)));  // the loop was woken
  EXPECT_EQ(notices.shown(),
            (std::vector<test::Notice>{
                {"This PC is linked", "You can now control it from hollisfen.com/voskari"}}));
  EXPECT_EQ(linker.pendingLogin().ticket, "");
}

// A heartbeat that reads the record between a link and its tokens would find a
// link without a token and drop it: each state the link writes is whole.
TEST_F(LinkTest, TheLinkAndItsTokensAreSavedAsOneChange) {
  std::vector<std::string> halfLinked;
  // Runs on each write with the text being saved, so a state that is replaced a moment later is
  // still caught. Defaults in value() make a missing access token count as an empty one.
  files.onWrite = [&](std::string_view data) {
    auto state = parseJSON(data);
    if (state && state->value("linked", false) && state->value("access", "").empty()) {
      halfLinked.emplace_back(data);
    }
  };
  web.queue("link_device.php", linked());
  ASSERT_TRUE(linker.doLink("ABCD-2345", "Den PC"));
  EXPECT_TRUE(store.getState().Linked);
  // Comparing with an empty vector prints the offending records when the check fails.
  EXPECT_EQ(halfLinked, std::vector<std::string>{});
}

TEST_F(LinkTest, PairingCodeNeedsNoLoginAndLeavesThePendingLoginAlone) {
  web.queue("login.php", okAnswer({{"ticket", "T1"}}));
  ASSERT_TRUE(linker.doLogin("demo", "pw"));
  web.queue("link_device.php", linked());
  ASSERT_TRUE(linker.doLink("ABCD-2345", "Den PC"));
  EXPECT_EQ((*parseJSON(web.requests()[1].body))["pair_code"], "ABCD-2345");
  // Only one proof of identity goes out: the pending ticket is not sent along with the pairing
  // code.
  EXPECT_FALSE(parseJSON(web.requests()[1].body)->contains("ticket"));
  EXPECT_EQ(linker.pendingLogin().ticket, "T1");
}

TEST_F(LinkTest, ATicketIsSpentByTheFirstAttempt) {
  web.queue("login.php", okAnswer({{"ticket", "T1"}}));
  ASSERT_TRUE(linker.doLogin("demo", "pw"));
  web.queue("link_device.php", refusal(400, "bad_ticket", "The login has expired."));
  auto first = linker.doLink("", "Den PC");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text, "The login has expired.");
  // The refused attempt already used up the ticket, so this one fails before any request; the
  // count of 1 below shows it.
  auto second = linker.doLink("", "Den PC");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, "please log in again");
  EXPECT_EQ(web.count("link_device.php"), 1);
  EXPECT_FALSE(store.getState().Linked);
}

TEST_F(LinkTest, LoginRefusalKeepsTheWebsitesCode) {
  web.queue("login.php", refusal(403, "use_pairing", "Use a pairing code."));
  auto r = linker.doLogin("pairing@example.com", "pw");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "use_pairing");
  EXPECT_EQ(r.error().text, "Use a pairing code.");
}

TEST_F(LinkTest, LogoutUnlinksEvenWhenTheWebsiteIsAway) {
  link();
  // An answer of nullopt stands for a website that gave no reply; the local unlinking must go
  // through regardless.
  web.queue("unlink_device.php", std::nullopt);
  linker.doUnlink();
  State s = store.getState();
  EXPECT_FALSE(s.Linked);
  EXPECT_EQ(s.UserName, "");
  EXPECT_EQ(s.AccessEnc, "");
  EXPECT_EQ(s.Log.back().Action, "Logged out and unlinked");
  // The log still names the user although UserName is empty by now, so the name has to be read
  // before the record is cleared.
  EXPECT_EQ(s.Log.back().Detail, "Demo User");
  EXPECT_EQ(conn.getConn().conn, "signed_out");
  EXPECT_EQ(web.calls(), std::vector<std::string>{"unlink_device.php"});
}

// Without a link there is nothing to tell the website, but the logout is still logged, with an
// empty detail, and the connection still ends up signed out.
TEST_F(LinkTest, LogoutWhileNotLinkedSendsNothing) {
  linker.doUnlink();
  EXPECT_TRUE(web.calls().empty());
  EXPECT_EQ(store.getState().Log.back().Action, "Logged out and unlinked");
  EXPECT_EQ(store.getState().Log.back().Detail, "");
  EXPECT_EQ(conn.getConn().conn, "signed_out");
}

TEST_F(LinkTest, CancelDropsTicketAndUserButKeepsTheTime) {
  web.queue("login.php", okAnswer({{"ticket", "T1"}, {"user", {{"name", "D"}}}}));
  ASSERT_TRUE(linker.doLogin("demo", "pw"));
  linker.cancelLogin();
  auto p = linker.pendingLogin();
  EXPECT_EQ(p.ticket, "");
  EXPECT_FALSE(p.user);
  // The time of the login outlives the cancel, so an empty ticket, not the time, tells that no
  // login is pending.
  EXPECT_EQ(p.at, clock.steady());
}

}  // namespace
}  // namespace vsk
