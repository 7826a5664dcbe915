// The site's rules that depend on time or on many draws, driven directly on a
// fake clock: ticket, code and token lifetimes, relinking, pairing codes, faults.
#include "server/site.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "server/accounts.h"
#include "server/codes.h"
#include "server/storage/memory.h"
#include "unit/fakes.h"

namespace vsk::server {
namespace {

using namespace std::chrono_literals;

// Checks a Site without any HTTP, over memory storage and a clock that the tests move by hand. A
// test gets a grant from ticketFor or code, spends it through link, and uses the tokens in the
// answer for further calls; outcome turns an answer into "ok" or its error code. GoogleTest builds
// a new fixture for each test, so links, faults and clock moves don't carry over from one test to
// the next.
class SiteTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on without the accounts
  // that the helpers log in to.
  void SetUp() override { ASSERT_TRUE(seedDevAccounts(storage)); }

  // The clock and storage must stay above site, which is built from them: members are initialized
  // in the order of declaration and destroyed in reverse.
  test::FakeClock clock;
  MemoryStorage storage;
  Site site{clock, 3600s, storage};

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the ticket is "" and the test goes on with it.
  std::string ticketFor(const std::string& uid) {
    auto r = site.login({{"login", "demo"}, {"password", "demo-password"}, {"device_uid", uid}});
    EXPECT_TRUE(r) << r.error().message;
    return r ? r->value("ticket", "") : "";
  }
  std::string code(const std::string& account = "demo") {
    auto r = site.pairCode({{"account", account}});
    EXPECT_TRUE(r) << r.error().message;
    return r ? r->value("code", "") : "";
  }
  Answer link(const Json& how, const std::string& uid = "pc-1") {
    Json req = how;
    req["device_uid"] = uid;
    req["name"] = "PC";
    return site.linkDevice(req);
  }
};

std::string outcome(const Answer& a) {
  return a ? "ok" : a.error().code;
}

// Both limits are exclusive: a ticket works at 299 s and is refused at 300 s, a code is refused at
// 600 s.
TEST_F(SiteTest, TicketsAndPairingCodesRunOut) {
  struct Case {
    bool pairing;
    std::chrono::seconds age;
    std::string want;
  };
  const Case cases[] = {
      {false, 0s, "ok"},  {false, 299s, "ok"},          {false, 300s, "invalid_ticket"},
      {true, 599s, "ok"}, {true, 600s, "invalid_code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.age.count()) + (c.pairing ? "s code" : "s ticket"));
    // The grant is made before the clock moves, so its age counts from here, however far earlier
    // cases have advanced the clock.
    Json how = c.pairing ? Json{{"pair_code", code()}} : Json{{"ticket", ticketFor("pc-1")}};
    clock.advance(c.age);
    EXPECT_EQ(outcome(link(how)), c.want);
  }
}

// 3599 s and then 1 s more reach exactly 3600 s, where the token is already refused.
TEST_F(SiteTest, AccessTokensExpireAfterTheirLifetime) {
  auto linked = link({{"pair_code", code()}});
  ASSERT_TRUE(linked);
  auto token = (*linked)["access_token"].get<std::string>();
  EXPECT_EQ((*linked)["expires_in"], 3600);

  clock.advance(3599s);
  EXPECT_EQ(outcome(site.getCommands(token)), "ok");
  clock.advance(1s);
  EXPECT_EQ(outcome(site.getCommands(token)), "token_expired");

  // A lifetime given to one PC holds for the tokens it is issued next.
  ASSERT_TRUE(site.changeDevice({{"device_id", (*linked)["device_id"]}, {"token_lifetime", 60}}));
  // The refresh token still works although the access token beside it has expired.
  auto fresh = site.refresh({{"refresh_token", (*linked)["refresh_token"]}});
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)["expires_in"], 60);
  clock.advance(60s);
  EXPECT_EQ(outcome(site.getCommands((*fresh)["access_token"].get<std::string>())),
            "token_expired");
}

// The clock stands still throughout, so the old token ends and the new one works at the same
// instant.
TEST_F(SiteTest, ExpiringTokensByHandLeavesLaterOnesAlone) {
  auto linked = link({{"pair_code", code()}});
  ASSERT_TRUE(linked);
  auto id = (*linked)["device_id"];
  ASSERT_TRUE(site.changeDevice({{"device_id", id}, {"expire_tokens", true}}));
  EXPECT_EQ(outcome(site.getCommands((*linked)["access_token"].get<std::string>())),
            "token_expired");
  auto fresh = site.refresh({{"refresh_token", (*linked)["refresh_token"]}});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(outcome(site.getCommands((*fresh)["access_token"].get<std::string>())), "ok");
}

// Four links make three devices: the second link of pc-1 to demo reuses the first device, while
// the other account gets its own.
TEST_F(SiteTest, OnePcIsOneDevicePerAccount) {
  auto first = link({{"pair_code", code()}}, "pc-1");
  auto other = link({{"pair_code", code()}}, "pc-2");
  auto again = link({{"ticket", ticketFor("pc-1")}}, "pc-1");
  auto elsewhere = link({{"pair_code", code("pairing")}}, "pc-1");
  ASSERT_TRUE(first && other && again && elsewhere);
  EXPECT_EQ((*again)["device_id"], (*first)["device_id"]);
  EXPECT_NE((*other)["device_id"], (*first)["device_id"]);
  EXPECT_NE((*elsewhere)["device_id"], (*first)["device_id"]);
  EXPECT_EQ((*site.devices())["devices"].size(), 3u);
}

TEST_F(SiteTest, PairingCodesUseOnlyCharactersThatCannotBeMistaken) {
  std::set<std::string> seen;
  std::set<char> letters, digits;
  for (int i = 0; i < 500; ++i) {
    auto c = randomPairCode();
    ASSERT_TRUE(c);
    ASSERT_TRUE(std::regex_match(*c, std::regex("[A-HJ-NP-Z]{4}-[2-9]{4}"))) << *c;
    letters.insert(c->begin(), c->begin() + 4);
    // Position 4 holds the hyphen, so the digits start at 5.
    digits.insert(c->begin() + 5, c->end());
    seen.insert(*c);
  }
  // Every allowed character turns up, and codes do not repeat in practice.
  EXPECT_EQ(letters.size(), kCodeLetters.size());
  EXPECT_EQ(digits.size(), kCodeDigits.size());
  // Allows at most four repeats in 500 draws.
  EXPECT_GT(seen.size(), 495u);
}

// The bytes C2 A0 are a no-break space in UTF-8, which pasted text may carry.
TEST_F(SiteTest, TypedCodesAreReadWithoutCaseAndBlanks) {
  struct Case {
    std::string typed, want;
  };
  const Case cases[] = {
      {"ABCD-2345", "ABCD-2345"},
      {"abcd-2345", "ABCD-2345"},
      {" \tAbCd-2345\r\n", "ABCD-2345"},
      {"\xC2\xA0kxpt-4829\xC2\xA0", "KXPT-4829"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalPairCode(c.typed), c.want) << c.typed;
}

// A fault set without a count strikes once, and "slow" without a delay waits 30000 ms. Mode "none"
// clears a fault that still has strikes left.
TEST_F(SiteTest, FaultsCountDownPerEndpoint) {
  ASSERT_TRUE(site.setFault({{"endpoint", "heartbeat.php"}, {"mode", "garbage"}, {"count", 2}}));
  ASSERT_TRUE(site.setFault({{"endpoint", "refresh.php"}, {"mode", "slow"}}));
  EXPECT_EQ(site.takeFault("get_commands.php").mode, FaultMode::none);
  EXPECT_EQ(site.takeFault("heartbeat.php").mode, FaultMode::garbage);
  EXPECT_EQ(site.takeFault("heartbeat.php").mode, FaultMode::garbage);
  EXPECT_EQ(site.takeFault("heartbeat.php").mode, FaultMode::none);

  auto slow = site.takeFault("refresh.php");
  EXPECT_EQ(slow.mode, FaultMode::slow);
  EXPECT_EQ(slow.delay, 30000ms);
  EXPECT_EQ(site.takeFault("refresh.php").mode, FaultMode::none);

  ASSERT_TRUE(site.setFault({{"endpoint", "login.php"}, {"mode", "500"}, {"count", 3}}));
  ASSERT_TRUE(site.setFault({{"endpoint", "login.php"}, {"mode", "none"}}));
  EXPECT_EQ(site.takeFault("login.php").mode, FaultMode::none);
}

}  // namespace
}  // namespace vsk::server
