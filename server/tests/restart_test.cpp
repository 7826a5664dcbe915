// The program on real storage across a restart: a PC linked through the API
// keeps working with the tokens it has, its queued command and answers stay,
// and nothing the storage wrote holds a usable secret.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/tests/program.h"
#include "server/tests/server_fixture.h"
#include "server/tests/storage_backends.h"

namespace vsk::server::test {
namespace {

class RestartTest : public BackendTest {};

// The files under `dir` that hold `secret` anywhere in their bytes.
std::vector<std::string> filesHolding(const std::string& dir, const std::string& secret) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (bytes.str().find(secret) != std::string::npos) found.push_back(e.path().string());
  }
  return found;
}

TEST_P(RestartTest, LinkedPcKeepsItsTokensAcrossARestart) {
  auto place = newPlace();
  ASSERT_FALSE(place.empty());
  std::string access, refresh, code, ticket, session, key;
  int64_t device = 0;
  {
    Program p(serverArgs(place));
    auto site = p.address();
    ASSERT_FALSE(site.empty()) << p.errors();
    code = send(site, "POST", "/control/pair", R"({"account":"demo"})").json().value("code", "");
    auto link = callPc(site, "link_device.php",
                       {{"device_uid", "pc-uid-1"}, {"name", "Den PC"}, {"pair_code", code}});
    ASSERT_EQ(link.status, 200) << link.body;
    access = link.json()["access_token"];
    refresh = link.json()["refresh_token"];
    device = link.json()["device_id"];
    ticket = callPc(site, "login.php",
                    {{"login", "demo"}, {"password", "demo-password"}, {"device_uid", "pc-uid-2"}})
                 .json()
                 .value("ticket", "");
    ASSERT_EQ(callPc(site, "heartbeat.php", {{"status", {{"volume", 40}}}}, access).status, 200);
    auto in =
        send(site, "POST", "/api/owner/login", R"({"login":"demo","password":"demo-password"})");
    session = in.header("Set-Cookie");
    session = session.substr(0, session.find(';'));
    key = send(site, "POST", "/api/owner/keys", "{}",
               {{"Cookie", session}, {"X-CSRF-Token", in.json().value("csrf", "")}})
              .json()
              .value("key", "");
    auto queued = send(site, "POST", "/control/command",
                       dumpJSON(Json{{"device_id", device}, {"command", "ping"}}));
    ASSERT_EQ(queued.status, 200) << queued.body;
    ASSERT_EQ(p.stop(), 0) << p.errors();
  }

  // A copy of what the storage wrote gives no token, ticket, code, session or key.
  for (const auto& secret : {access, refresh, code, ticket, session.substr(12), key}) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(filesHolding(filesOf(place), secret), std::vector<std::string>{}) << secret;
  }

  Program p(serverArgs(place));
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  auto poll = callPc(site, "get_commands.php", Json::object(), access);
  ASSERT_EQ(poll.status, 200) << poll.body;
  ASSERT_EQ(poll.json()["commands"].size(), 1u) << poll.body;
  EXPECT_EQ(poll.json()["commands"][0]["command"], "ping");
  EXPECT_EQ(callPc(site, "command_response.php", {{"id", 1}, {"ok", true}}, access).status, 200);
  auto fresh = callPc(site, "refresh.php", {{"refresh_token", refresh}});
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(callPc(site, "heartbeat.php", Json::object(), fresh.json()["access_token"]).status,
            200);
  // The ticket issued before the restart still links the PC it was for.
  auto second = callPc(site, "link_device.php", {{"device_uid", "pc-uid-2"}, {"ticket", ticket}});
  EXPECT_EQ(second.status, 200) << second.body;

  auto devices = send(site, "GET", "/control/devices").json()["devices"];
  ASSERT_EQ(devices.size(), 2u) << devices;
  EXPECT_EQ(devices[0]["heartbeats"], 2);
  EXPECT_EQ(devices[0]["last_heartbeat"], Json::object());
  EXPECT_EQ(devices[0]["response_count"], 1);
  // The owner stays signed in, and the key still opens the owner API.
  EXPECT_EQ(send(site, "GET", "/api/owner/devices", "", {{"Cookie", session}}).status, 200);
  EXPECT_EQ(send(site, "GET", "/api/owner/keys", "", {{"Authorization", "Bearer " + key}}).status,
            200);
  // Seeding on the second start added no second demo account.
  auto again =
      send(site, "POST", "/control/session", R"({"login":"demo","password":"demo-password"})");
  EXPECT_EQ(again.status, 200) << again.body;
}

INSTANTIATE_TEST_SUITE_P(Backends, RestartTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backendName);

}  // namespace
}  // namespace vsk::server::test
