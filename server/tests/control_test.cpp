// The control API, the control page and update files over real HTTP: the
// shapes other tests rely on, and what bad control calls get.
#include <gtest/gtest.h>

#include <regex>

#include "base/base64.h"
#include "server/tests/server_fixture.h"

namespace vsk::server::test {
namespace {

using ControlTest = ServerTest;

TEST_P(ControlTest, PairingCodesLookAsPromisedAndNeedAKnownAccount) {
  for (std::string account : {"demo@example.com", "demo", "pairing@example.com"}) {
    auto r = post("/control/pair", {{"account", account}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["ok"], true);
    EXPECT_TRUE(std::regex_match(r.json().value("code", ""), std::regex("[A-HJ-NP-Z]{4}-[2-9]{4}")))
        << r.body;
  }
  EXPECT_EQ(refusal(post("/control/pair", {{"account", "nobody@example.com"}})),
            "404 unknown_account");
  EXPECT_EQ(refusal(post("/control/pair", Json::object())), "404 unknown_account");
}

TEST_P(ControlTest, DeviceListShowsEveryDocumentedField) {
  EXPECT_EQ(get("/control/devices").json(), (Json{{"ok", true}, {"devices", Json::array()}}));
  auto link = linkPc("uid-7", "Kitchen PC");
  auto list = get("/control/devices").json();
  ASSERT_EQ(list["devices"].size(), 1u);
  auto d = list["devices"][0];
  EXPECT_EQ(d["device_id"], link["device_id"]);
  EXPECT_EQ(d["device_uid"], "uid-7");
  EXPECT_EQ(d["account"], "demo@example.com");
  EXPECT_EQ(d["name"], "Kitchen PC");
  EXPECT_EQ(d["os"], "Windows 11 Pro 23H2");
  EXPECT_EQ(d["app_version"], "1.1.0");
  EXPECT_EQ(d["linked"], true);
  EXPECT_EQ(d["heartbeats"], 0);
  EXPECT_EQ(d["last_heartbeat"], nullptr);
  EXPECT_EQ(d["last_seen"], nullptr);

  api("heartbeat.php", {{"status", {{"on_battery", false}}}}, link["access_token"]);
  d = deviceEntry(link["device_id"]);
  EXPECT_TRUE(std::regex_match(d.value("last_seen", ""),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)")))
      << d["last_seen"];
}

TEST_P(ControlTest, BadControlCallsAreRefusedAndChangeNothing) {
  auto id = linkPc()["device_id"].get<int64_t>();
  struct Case {
    std::string path;
    Json body;
    std::string want;
  };
  const Case cases[] = {
      {"/control/command", {{"device_id", 99}, {"command", "power.lock"}}, "404 unknown_device"},
      {"/control/command", {{"device_id", id}}, "400 bad_request"},
      {"/control/command", {{"device_id", id}, {"command", ""}}, "400 bad_request"},
      {"/control/command",
       {{"device_id", id}, {"command", "volume.set"}, {"params", {1, 2}}},
       "400 bad_request"},
      {"/control/command", {{"device_id", "1"}, {"command", "power.lock"}}, "400 bad_request"},
      {"/control/device", {{"device_id", 99}, {"fast", true}}, "404 unknown_device"},
      {"/control/device", {{"fast", true}}, "400 bad_request"},
      {"/control/device",
       {{"device_id", id}, {"fast", true}, {"token_lifetime", -1}},
       "400 bad_request"},
      {"/control/device",
       {{"device_id", id}, {"fast", true}, {"token_lifetime", "60"}},
       "400 bad_request"},
      {"/control/device",
       {{"device_id", id}, {"fast", true}, {"revoke", "yes"}},
       "400 bad_request"},
      {"/control/device",
       {{"device_id", id}, {"fast", true}, {"expire_tokens", 1}},
       "400 bad_request"},
      {"/control/device",
       {{"device_id", id}, {"revoke", true}, {"update", "1.2.0"}},
       "400 bad_request"},
      {"/control/fault", {{"endpoint", "nothing.php"}, {"mode", "500"}}, "400 bad_request"},
      {"/control/fault", {{"endpoint", "heartbeat.php"}, {"mode", "teapot"}}, "400 bad_request"},
      {"/control/fault",
       {{"endpoint", "heartbeat.php"}, {"mode", "500"}, {"count", -1}},
       "400 bad_request"},
      {"/control/session", {{"login", "demo"}, {"password", "wrong"}}, "403 invalid_credentials"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.dump());
    EXPECT_EQ(refusal(post(c.path, c.body)), c.want);
  }
  auto d = deviceEntry(id);
  EXPECT_EQ(d["fast"], false);
  EXPECT_EQ(d["linked"], true);
  EXPECT_EQ(d["queued"], 0);
  EXPECT_EQ(refusal(send(base, "POST", "/control/command", "not json")), "400 bad_request");
  EXPECT_EQ(refusal(get("/control/command")), "405 method_not_allowed");
  EXPECT_EQ(refusal(post("/control/devices", Json::object())), "405 method_not_allowed");
}

TEST_P(ControlTest, CommandWithoutParamsGetsAnEmptyObject) {
  auto link = linkPc();
  ASSERT_EQ(post("/control/command", {{"device_id", link["device_id"]}, {"command", "power.lock"}})
                .json()["ok"],
            true);
  auto commands = api("get_commands.php", Json::object(), link["access_token"]).json()["commands"];
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0]["params"], Json::object());
}

// The client here opens one connection per request, so each request is one more,
// the asking one included.
TEST_P(ControlTest, ConnectionsCountEveryAcceptedOne) {
  auto accepted = [&] { return get("/control/connections").json().value("accepted", -1); };
  const int first = accepted();
  EXPECT_GE(first, 1);
  get("/control/devices");
  EXPECT_EQ(accepted(), first + 2);
  EXPECT_EQ(refusal(send(base, "POST", "/control/connections", "{}")), "405 method_not_allowed");
}

TEST_P(ControlTest, ResponsesNeedAKnownDevice) {
  EXPECT_EQ(refusal(get("/control/responses?device_id=5")), "404 unknown_device");
  EXPECT_EQ(refusal(get("/control/responses")), "400 bad_request");
  EXPECT_EQ(refusal(get("/control/responses?device_id=x1")), "400 bad_request");
  auto id = linkPc()["device_id"].get<int64_t>();
  EXPECT_EQ(get("/control/responses?device_id=" + std::to_string(id)).json(),
            (Json{{"ok", true}, {"responses", Json::array()}}));
}

TEST_P(ControlTest, SessionChecksThePasswordOfEitherAccount) {
  auto r = post("/control/session", {{"login", " Demo "}, {"password", "demo-password"}});
  EXPECT_EQ(
      r.json(),
      (Json{{"ok", true},
            {"account",
             {{"email", "demo@example.com"}, {"user_name", "demo"}, {"name", "Demo User"}}}}));
  // The pairing account signs in on the website to get its codes.
  r = post("/control/session", {{"login", "pairing@example.com"}, {"password", "demo-password"}});
  EXPECT_EQ(r.json()["account"]["name"], "Pairing User");
}

TEST_P(ControlTest, AccountNameSetForTestsIsWhatTheWebsiteShowsEverywhere) {
  // Kept exactly as given: tests use it to send markup to the agent's page.
  const std::string name = "<b>Eve</b> & \"Mallory\"";
  auto r = post("/control/account", {{"account", " DEMO "}, {"name", name}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(
      r.json(),
      (Json{{"ok", true},
            {"account", {{"email", "demo@example.com"}, {"user_name", "demo"}, {"name", name}}}}));

  auto login =
      api("login.php", {{"login", "demo"}, {"password", "demo-password"}, {"device_uid", "uid-1"}});
  EXPECT_EQ(login.json()["user"]["name"], name);
  EXPECT_EQ(linkPc()["user"], (Json{{"name", name}, {"email", "demo@example.com"}}));
  EXPECT_EQ(post("/control/session", {{"login", "demo"}, {"password", "demo-password"}})
                .json()["account"]["name"],
            name);
  // Only the named account changes.
  EXPECT_EQ(post("/control/session", {{"login", "pairing"}, {"password", "demo-password"}})
                .json()["account"]["name"],
            "Pairing User");

  EXPECT_EQ(post("/control/account", {{"account", "pairing@example.com"}, {"name", "Pat"}})
                .json()["account"]["name"],
            "Pat");
}

TEST_P(ControlTest, BadAccountNamesAreRefusedAndChangeNothing) {
  struct Case {
    Json body;
    std::string want;
  };
  const Case cases[] = {
      {{{"account", "nobody@example.com"}, {"name", "Eve"}}, "404 unknown_account"},
      {{{"name", "Eve"}}, "404 unknown_account"},
      {{{"account", "demo"}}, "400 bad_request"},
      {{{"account", "demo"}, {"name", ""}}, "400 bad_request"},
      {{{"account", "demo"}, {"name", "  \t"}}, "400 bad_request"},
      {{{"account", "demo"}, {"name", 7}}, "400 bad_request"},
      {{{"account", "demo"}, {"name", nullptr}}, "400 bad_request"},
      {{{"account", "demo"}, {"name", {"Eve"}}}, "400 bad_request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    EXPECT_EQ(refusal(post("/control/account", c.body)), c.want);
  }
  EXPECT_EQ(post("/control/session", {{"login", "demo"}, {"password", "demo-password"}})
                .json()["account"]["name"],
            "Demo User");
  EXPECT_EQ(refusal(get("/control/account")), "405 method_not_allowed");
}

TEST_P(ControlTest, UploadedFilesAreServedForUpdateOffers) {
  std::string bytes("MZ\x00\x01##VSK-VERSION=1.2.0##\xff", 24);
  auto r = post("/control/file", {{"name", "Voskari-1.2.0.exe"}, {"base64", base64Enc(bytes)}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["path"], "/files/Voskari-1.2.0.exe");
  EXPECT_EQ(r.json()["size"], bytes.size());
  EXPECT_TRUE(std::regex_match(r.json().value("sha256", ""), std::regex("[0-9a-f]{64}")));

  auto file = get("/files/Voskari-1.2.0.exe");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.contentType, "application/octet-stream");
  EXPECT_EQ(file.body, bytes);
  EXPECT_EQ(refusal(get("/files/Voskari-9.9.9.exe")), "404 not_found");

  for (std::string name : {"", "../state.json", "a/b.exe", ".hidden", "sp ace.exe"}) {
    EXPECT_EQ(refusal(post("/control/file", {{"name", name}, {"base64", "TVo="}})),
              "400 bad_request")
        << name;
  }
  EXPECT_EQ(refusal(post("/control/file", {{"name", "x.exe"}, {"base64", "TV*o"}})),
            "400 bad_request");
}

TEST_P(ControlTest, ControlPageIsOneSelfContainedPage) {
  auto r = get("/");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<title>Voskari server</title>"), std::string::npos);
  EXPECT_NE(r.header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  // Texts from PCs go in as text only; nothing loads from elsewhere.
  EXPECT_EQ(r.body.find("innerHTML"), std::string::npos);
  EXPECT_FALSE(std::regex_search(r.body, std::regex(R"((src|href)\s*=\s*["']?(https?:)?//)")));
  EXPECT_EQ(refusal(get("/nothing/here")), "404 not_found");
}

INSTANTIATE_TEST_SUITE_P(Storage, ControlTest,
                         ::testing::Values(StorageKind::memory, StorageKind::sqlite), storageName);

}  // namespace
}  // namespace vsk::server::test
