// Guessing through the website API: runs of wrong pairing codes and wrong
// passwords are refused with back-off, per client address and per account,
// on a fake clock; a right answer after the wait works, and other clients are
// not held up.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "server/server.h"
#include "server/storage/memory.h"
#include "server/tests/http_client.h"
#include "server/tests/server_fixture.h"

namespace vsk::server::test {
namespace {

using namespace std::chrono_literals;

class SteppedClock final : public Clock {
 public:
  Time now() const override {
    std::lock_guard lock(mu_);
    return Time{std::chrono::seconds(1'800'000'000)} + passed_;
  }
  Instant steady() const override {
    std::lock_guard lock(mu_);
    return Instant{} + passed_;
  }
  void sleepFor(std::chrono::nanoseconds d) override { advance(d); }
  bool waitFor(std::condition_variable&, std::unique_lock<std::mutex>&,
               std::chrono::nanoseconds timeout, const std::function<bool()>& ready) override {
    if (ready()) return true;
    advance(timeout);
    return ready();
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    passed_ += d;
  }

 private:
  mutable std::mutex mu_;
  std::chrono::nanoseconds passed_{0};
};

class GuessLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override { start(false); }
  void start(bool behindProxy) {
    server_.reset();
    auto started = Server::start({.dev = true, .behindProxy = behindProxy, .clock = &clock},
                                 std::make_unique<MemoryStorage>());
    ASSERT_TRUE(started) << started.error().text;
    server_ = std::move(*started);
    base = server_->baseURL();
  }

  // The refusal, as "STATUS code", or "200".
  std::string call(const std::string& from, const std::string& endpoint, const Json& body) {
    auto r = sendFrom(from, base, "POST", "/api/pc/" + endpoint, dumpJSON(body));
    return r.status == 200 ? "200" : refusal(r);
  }
  std::string link(const std::string& from, const std::string& code) {
    return call(from, "link_device.php", {{"device_uid", "pc-" + from}, {"pair_code", code}});
  }
  // Through a proxy on loopback that names the client `forwardedFor`.
  std::string linkVia(const std::string& forwardedFor, const std::string& code) {
    auto r = send(base, "POST", "/api/pc/link_device.php",
                  dumpJSON(Json{{"device_uid", "pc-1"}, {"pair_code", code}}),
                  {{"X-Forwarded-For", forwardedFor}});
    return r.status == 200 ? "200" : refusal(r);
  }
  std::string login(const std::string& from, const std::string& who, const std::string& pw) {
    return call(from, "login.php", {{"login", who}, {"password", pw}, {"device_uid", "pc-1"}});
  }
  std::string pairCode() {
    auto r = send(base, "POST", "/control/pair", R"({"account":"demo"})");
    return r.json().value("code", "");
  }

  SteppedClock clock;
  std::string base;

 private:
  std::unique_ptr<Server> server_;
};

TEST_F(GuessLimitsTest, PairingCodeGuessingIsRefusedWithGrowingBackOffPerAddress) {
  // Ten wrong codes are free; the eleventh is looked at, and makes the
  // address wait a minute.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(link("127.0.0.1", "ABCD-2345"), "403 invalid_code") << i;
  auto right = pairCode();
  EXPECT_EQ(link("127.0.0.1", right), "429 rate_limited");
  auto refused = sendFrom("127.0.0.1", base, "POST", "/api/pc/link_device.php",
                          dumpJSON(Json{{"device_uid", "x"}, {"pair_code", right}}));
  EXPECT_NE(refused.json().value("message", "").find("60 seconds"), std::string::npos)
      << refused.body;

  // Another address guesses and links meanwhile.
  EXPECT_EQ(link("127.0.0.2", "ABCD-2345"), "403 invalid_code");
  EXPECT_EQ(link("127.0.0.2", pairCode()), "200");
  // Tickets are not held up: the address may still log in and link by ticket.
  auto ticket =
      sendFrom(
          "127.0.0.1", base, "POST", "/api/pc/login.php",
          dumpJSON(Json{{"login", "demo"}, {"password", "demo-password"}, {"device_uid", "pc-t"}}))
          .json()
          .value("ticket", "");
  EXPECT_EQ(call("127.0.0.1", "link_device.php", {{"device_uid", "pc-t"}, {"ticket", ticket}}),
            "200");

  clock.advance(59s);
  EXPECT_EQ(link("127.0.0.1", right), "429 rate_limited");
  clock.advance(1s);
  // The next wrong one doubles the wait.
  EXPECT_EQ(link("127.0.0.1", "ABCD-2345"), "403 invalid_code");
  clock.advance(119s);
  EXPECT_EQ(link("127.0.0.1", right), "429 rate_limited");
  clock.advance(1s);
  // The refused attempts did not spend the code: it links after the wait.
  EXPECT_EQ(link("127.0.0.1", right), "200");
}

TEST_F(GuessLimitsTest, PasswordGuessingIsRefusedPerAccountAndPerAddress) {
  // Five wrong passwords for an account are free; the sixth makes it wait.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(login("127.0.0.1", "demo", "guess"), "403 invalid_credentials") << i;
  EXPECT_EQ(login("127.0.0.1", "demo", "demo-password"), "429 rate_limited");
  // The login is held up from every address, in any case and with blanks...
  EXPECT_EQ(login("127.0.0.2", " Demo ", "demo-password"), "429 rate_limited");
  // ...and other accounts are not.
  EXPECT_EQ(login("127.0.0.1", "pairing", "demo-password"), "403 use_pairing");

  clock.advance(30s);
  EXPECT_EQ(login("127.0.0.1", "demo", "demo-password"), "200");
  // A right password clears the account: five free wrong ones again.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(login("127.0.0.1", "demo", "guess"), "403 invalid_credentials") << i;
  EXPECT_EQ(login("127.0.0.1", "demo", "demo-password"), "200");
}

TEST_F(GuessLimitsTest, OneAddressSprayingManyAccountsIsHeldUp) {
  // Twenty wrong passwords from one address are free, spread over accounts.
  for (int i = 0; i < 21; ++i)
    EXPECT_EQ(login("127.0.0.3", "user" + std::to_string(i), "guess"), "403 invalid_credentials")
        << i;
  EXPECT_EQ(login("127.0.0.3", "demo", "demo-password"), "429 rate_limited");
  EXPECT_EQ(login("127.0.0.4", "demo", "demo-password"), "200");
  clock.advance(30s);
  EXPECT_EQ(login("127.0.0.3", "demo", "demo-password"), "200");
}

TEST_F(GuessLimitsTest, BehindAProxyTheForwardedClientIsCounted) {
  start(true);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(linkVia("203.0.113.5", "ABCD-2345"), "403 invalid_code");
  EXPECT_EQ(linkVia("203.0.113.5", pairCode()), "429 rate_limited");
  // Only the last entry is the proxy's: what the client put before it is not
  // believed.
  EXPECT_EQ(linkVia("198.51.100.1, 203.0.113.5", pairCode()), "429 rate_limited");
  EXPECT_EQ(linkVia("203.0.113.6", pairCode()), "200");
}

TEST_F(GuessLimitsTest, WithoutAProxyForwardedForIsIgnored) {
  for (int i = 0; i < 11; ++i) EXPECT_EQ(linkVia("203.0.113.5", "ABCD-2345"), "403 invalid_code");
  // The caller is counted as its connection's address, whatever it claims.
  EXPECT_EQ(linkVia("203.0.113.6", pairCode()), "429 rate_limited");
}

}  // namespace
}  // namespace vsk::server::test
