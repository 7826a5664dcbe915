// A linked Linux agent (headless, on the simulated PC) across a kill -9 of the
// server and a start on the same port and storage: it answers the next command
// without linking again, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "server/tests/program.h"
#include "server/tests/scratch.h"
#include "server/tests/server_fixture.h"
#include "server/tests/storage_backends.h"

namespace vsk::server::test {
namespace {

// Polls `ready` until it holds or `limit` has passed. The limit is generous:
// the agent waits seconds between polls and after a failed call.
bool waitFor(const std::function<bool()>& ready,
             std::chrono::seconds limit = std::chrono::seconds(90)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ready();
}

// The agent as a process, in a scratch configuration folder, against `site`.
struct Agent {
  Agent(const ScratchDir& scratch, const std::string& site)
      : process({},
                {"VSK_HEADLESS=1", "VSK_CONFIG_DIR=" + (scratch / "config"), "VSK_SERVER=" + site,
                 "VSK_SIM_LOG=" + (scratch / "sim.log"), "HOME=" + (scratch / "home"),
                 "XDG_CONFIG_HOME=" + (scratch / "home"), "NO_PROXY=127.0.0.1,localhost",
                 "no_proxy=127.0.0.1,localhost", "http_proxy=", "HTTP_PROXY=", "https_proxy=",
                 "HTTPS_PROXY=", "all_proxy=", "ALL_PROXY="},
                std::nullopt, AGENT_PROGRAM) {
    std::smatch m;
    auto line = process.firstLine(std::chrono::seconds(30));
    if (std::regex_match(line, m,
                         std::regex(R"(UI: (http://127\.0\.0\.1:\d+)/\?t=([0-9a-f]{32}))"))) {
      base = m[1];
      token = m[2];
    }
  }
  // The local API, as the agent's page calls it.
  Json local(const std::string& route, const std::optional<Json>& body = std::nullopt) {
    Headers h{{"X-Token", token}};
    if (!body) return send(base, "GET", "/api/" + route, "", h).json();
    h.emplace_back("Content-Type", "application/json");
    return send(base, "POST", "/api/" + route, dumpJSON(*body), h).json();
  }

  Program process;
  std::string base, token;
};

class AgentRestartTest : public BackendTest {};

TEST_P(AgentRestartTest, LinkedAgentAnswersAfterTheServerIsKilledAndStartedAgain) {
  auto place = newPlace();
  ASSERT_FALSE(place.empty());
  auto server = std::make_unique<Program>(serverArgs(place));
  auto site = server->address();
  ASSERT_FALSE(site.empty()) << server->errors();
  auto port = site.substr(site.rfind(':') + 1);

  ScratchDir scratch;
  Agent agent(scratch, site);
  ASSERT_FALSE(agent.base.empty()) << agent.process.errors();
  auto code = send(site, "POST", "/control/pair", R"({"account":"demo"})").json().value("code", "");
  auto linked = agent.local("link", Json{{"code", code}, {"name", "Den PC"}});
  ASSERT_EQ(linked.value("ok", false), true) << linked;
  ASSERT_TRUE(waitFor([&] { return agent.local("state").value("conn", "") == "connected"; }))
      << agent.local("state");
  auto devices = send(site, "GET", "/control/devices").json()["devices"];
  ASSERT_EQ(devices.size(), 1u) << devices;
  int64_t device = devices[0]["device_id"];

  server->killNow();
  server = std::make_unique<Program>([&] {
    auto args = serverArgs(place);
    args.insert(args.end(), {"--port", port});
    return args;
  }());
  ASSERT_EQ(server->address(), site) << server->errors();

  auto queued = send(site, "POST", "/control/command",
                     dumpJSON(Json{{"device_id", device}, {"command", "status.refresh"}}));
  ASSERT_EQ(queued.status, 200) << queued.body;
  int64_t id = queued.json()["id"];
  auto target = "/control/responses?device_id=" + std::to_string(device);
  Json responses;
  EXPECT_TRUE(waitFor([&] {
    responses = send(site, "GET", target).json()["responses"];
    return responses.is_array() && !responses.empty();
  })) << agent.process.errors();
  ASSERT_EQ(responses.size(), 1u) << responses;
  EXPECT_EQ(responses[0]["id"], id) << responses;
  EXPECT_EQ(responses[0]["ok"], true) << responses;

  // Still the one PC, linked once: the agent went on with the tokens it had.
  devices = send(site, "GET", "/control/devices").json()["devices"];
  ASSERT_EQ(devices.size(), 1u) << devices;
  EXPECT_EQ(devices[0]["linked"], true);
  EXPECT_EQ(agent.local("state").value("conn", ""), "connected");
}

INSTANTIATE_TEST_SUITE_P(Backends, AgentRestartTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backendName);

}  // namespace
}  // namespace vsk::server::test
