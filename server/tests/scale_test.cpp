// Three server processes on one PostgreSQL database: a command queued through
// one reaches a PC that polls another, its answer is read through the third,
// and a PC revoked through one is refused by the others. Each process keeps
// idle PCs and tokens in memory; the database's notifications keep them in
// step.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "server/tests/http_client.h"
#include "server/tests/pg_cluster.h"
#include "server/tests/program.h"

namespace vsk::server::test {
namespace {

// Polls until `done` holds: notifications arrive a moment after the change.
// Gives the last reply.
Reply pollUntil(const std::function<Reply()>& poll, const std::function<bool(const Reply&)>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  Reply r = poll();
  while (!done(r) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r = poll();
  }
  return r;
}

// Three server processes on one new database of the private cluster.
void startThree(std::vector<std::unique_ptr<Program>>& processes, std::vector<std::string>& sites) {
  auto url = PgCluster::shared().newDatabase();
  ASSERT_FALSE(url.empty()) << PgCluster::shared().problem();
  for (int i = 0; i < 3; ++i) {
    processes.push_back(
        std::make_unique<Program>(std::vector<std::string>{"--dev", "--database", url}));
    sites.push_back(processes.back()->address());
    ASSERT_FALSE(sites.back().empty()) << processes.back()->errors();
  }
}

TEST(ScaleTest, ThreeProcessesOnOneDatabaseStayInStep) {
  std::vector<std::unique_ptr<Program>> processes;
  std::vector<std::string> sites;
  ASSERT_NO_FATAL_FAILURE(startThree(processes, sites));
  const auto &a = sites[0], &b = sites[1], &c = sites[2];

  auto code = send(a, "POST", "/control/pair", R"({"account":"demo"})").json()["code"];
  auto link = callPc(a, "link_device.php", {{"device_uid", "pc-1"}, {"pair_code", code}});
  ASSERT_EQ(link.status, 200) << link.body;
  std::string access = link.json()["access_token"];
  int64_t device = link.json()["device_id"];

  // B learns the PC is idle and keeps its token.
  auto poll = [&] { return callPc(b, "get_commands.php", Json::object(), access); };
  ASSERT_EQ(poll().json()["commands"], Json::array());
  ASSERT_EQ(poll().json()["commands"], Json::array());

  auto queued = send(a, "POST", "/control/command",
                     dumpJSON(Json{{"device_id", device}, {"command", "ping"}}));
  ASSERT_EQ(queued.status, 200) << queued.body;
  auto got = pollUntil(poll, [](const Reply& r) { return !r.json()["commands"].empty(); });
  ASSERT_EQ(got.status, 200) << got.body;
  auto commands = got.json()["commands"];
  ASSERT_EQ(commands.size(), 1u) << got.body;
  EXPECT_EQ(commands[0]["command"], "ping");

  auto answered =
      callPc(b, "command_response.php",
             {{"id", commands[0]["id"]}, {"ok", true}, {"result", {{"pong", 1}}}}, access);
  ASSERT_EQ(answered.status, 200) << answered.body;
  auto responses =
      send(c, "GET", "/control/responses?device_id=" + std::to_string(device)).json()["responses"];
  ASSERT_EQ(responses.size(), 1u) << responses;
  EXPECT_EQ(responses[0]["result"], Json({{"pong", 1}}));

  // The heartbeats B gathered are written within its flush interval; C reads them.
  ASSERT_EQ(callPc(b, "heartbeat.php", {{"status", {{"volume", 7}}}}, access).status, 200);
  auto seen = pollUntil([&] { return send(c, "GET", "/control/devices"); },
                        [](const Reply& r) { return r.json()["devices"][0]["heartbeats"] == 1; });
  EXPECT_EQ(seen.json()["devices"][0]["last_heartbeat"], Json({{"status", {{"volume", 7}}}}))
      << seen.body;

  // Revoked through C: B, which holds the token in memory, refuses it.
  auto revoked =
      send(c, "POST", "/control/device", dumpJSON(Json{{"device_id", device}, {"revoke", true}}));
  ASSERT_EQ(revoked.status, 200) << revoked.body;
  auto refused = pollUntil(poll, [](const Reply& r) { return r.status == 401; });
  EXPECT_EQ(refused.json()["error"], "revoked") << refused.body;

  for (auto& p : processes) EXPECT_EQ(p->stop(), 0) << p->errors();
}

// The owner's side across processes: signed in through one, a command queued
// through it, handed to the PC by a second, and its answer given to an owner
// already waiting on a third.
TEST(ScaleTest, AnOwnerWaitingOnOneProcessHearsAnAnswerGivenToAnother) {
  std::vector<std::unique_ptr<Program>> processes;
  std::vector<std::string> sites;
  ASSERT_NO_FATAL_FAILURE(startThree(processes, sites));
  const auto &a = sites[0], &b = sites[1], &c = sites[2];

  auto in = send(a, "POST", "/api/owner/login", R"({"login":"demo","password":"demo-password"})");
  ASSERT_EQ(in.status, 200) << in.body;
  auto cookie = in.header("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  Headers owner{{"Cookie", cookie}, {"X-CSRF-Token", in.json()["csrf"]}};

  auto code = send(a, "POST", "/api/owner/pair", "{}", owner).json()["code"];
  auto link = callPc(b, "link_device.php", {{"device_uid", "pc-1"}, {"pair_code", code}});
  ASSERT_EQ(link.status, 200) << link.body;
  std::string access = link.json()["access_token"];
  int64_t device = link.json()["device_id"];
  ASSERT_EQ(callPc(b, "heartbeat.php", {{"caps", {"status", "volume"}}}, access).status, 200);
  auto poll = [&] { return callPc(b, "get_commands.php", Json::object(), access); };
  // B writes what it saw within its flush interval; then A knows the PC is online.
  ASSERT_EQ(poll().status, 200);
  auto online = pollUntil([&] { return send(a, "GET", "/api/owner/devices", "", owner); },
                          [](const Reply& r) { return r.json()["devices"][0]["online"] == true; });
  ASSERT_EQ(online.json()["devices"][0]["online"], true) << online.body;

  auto queued = send(a, "POST", "/api/owner/devices/" + std::to_string(device) + "/commands",
                     R"({"command":"volume.mute"})", owner);
  ASSERT_EQ(queued.status, 200) << queued.body;
  auto id = std::to_string(queued.json()["id"].get<int64_t>());
  auto waited = std::async(std::launch::async, [&] {
    return send(c, "GET", "/api/owner/commands/" + id + "?wait=30", "", owner);
  });
  auto got = pollUntil(poll, [](const Reply& r) { return !r.json()["commands"].empty(); });
  ASSERT_EQ(got.json()["commands"].size(), 1u) << got.body;
  ASSERT_EQ(callPc(b, "command_response.php",
                   {{"id", std::stoll(id)}, {"ok", true}, {"result", "Muted"}}, access)
                .status,
            200);
  auto answer = waited.get().json()["command"];
  EXPECT_EQ(answer["state"], "answered") << answer;
  EXPECT_EQ(answer["answer"]["result"], "Muted");

  for (auto& p : processes) EXPECT_EQ(p->stop(), 0) << p->errors();
}

}  // namespace
}  // namespace vsk::server::test
