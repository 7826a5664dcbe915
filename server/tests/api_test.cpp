// The website API over real HTTP, called the way the agent calls it: login and
// linking, tokens and their refusals, heartbeats, commands, answers, faults.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "server/tests/server_fixture.h"

namespace vsk::server::test {
namespace {

using ApiTest = ServerTest;

// Holds neither ticket nor pairing code; each test adds the one it links with.
const Json kLinkFields{{"device_uid", "pc-uid-1"},
                       {"name", "Office PC"},
                       {"os", "Windows 11 Pro 23H2"},
                       {"app_version", "1.1.0"}};

// The copy is what changes, so kLinkFields stays the same for every test. A key given in both
// takes the value from extra: with "device_uid" set to "other-pc" the uid pc-uid-1 is replaced and
// the other fields stay.
Json with(Json base, const Json& extra) {
  base.update(extra);
  return base;
}

// Goes from good logins to refused ones on the fixture's accounts: blanks and capitals in the
// login are forgiven, a capital in the password is not, and the pairing account is sent to pairing
// by either of its names.
TEST_P(ApiTest, LoginByEmailOrUserNameAndItsRefusals) {
  struct Case {
    std::string login, password, want;  // want: "ok" or "STATUS code"
  };
  const Case cases[] = {
      {"demo@example.com", "demo-password", "ok"},
      {"demo", "demo-password", "ok"},
      {"  DEMO@Example.com ", "demo-password", "ok"},
      {"demo@example.com", "Demo-password", "403 invalid_credentials"},
      {"demo", "", "403 invalid_credentials"},
      {"nobody@example.com", "demo-password", "403 invalid_credentials"},
      {"pairing@example.com", "demo-password", "403 use_pairing"},
      {"pairing", "demo-password", "403 use_pairing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login + " / " + c.password);
    auto r = api("login.php",
                 {{"login", c.login}, {"password", c.password}, {"device_uid", "pc-uid-1"}});
    if (c.want != "ok") {
      EXPECT_EQ(refusal(r), c.want) << r.body;
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    auto j = r.json();
    EXPECT_EQ(j["ok"], true);
    EXPECT_TRUE(std::regex_match(j.value("ticket", ""), std::regex("[0-9a-f]{32,}")));
    EXPECT_EQ(j["user"], (Json{{"name", "Demo User"}, {"email", "demo@example.com"}}));
  }
  // A password left out is a malformed call, unlike the empty password in the table, which counts
  // as a wrong one.
  EXPECT_EQ(refusal(api("login.php", {{"login", "demo"}, {"device_uid", "x"}})), "400 bad_request");
}

TEST_P(ApiTest, TicketLinksOnceAndOnlyThePcThatLoggedIn) {
  // A new ticket at each call, since any attempt to link uses one up.
  auto login = [&] {
    return api("login.php",
               {{"login", "demo"}, {"password", "demo-password"}, {"device_uid", "pc-uid-1"}})
        .json()
        .value("ticket", "");
  };
  auto ticket = login();
  auto r = api("link_device.php", with(kLinkFields, {{"ticket", ticket}}));
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = r.json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["user"], (Json{{"name", "Demo User"}, {"email", "demo@example.com"}}));
  EXPECT_TRUE(j["device_id"].is_number_integer());
  // Seconds: the site's own lifetime, as none is set for this PC.
  EXPECT_EQ(j["expires_in"], 3600);
  EXPECT_TRUE(std::regex_match(j.value("access_token", ""), std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(std::regex_match(j.value("refresh_token", ""), std::regex("[0-9a-f]{64}")));
  EXPECT_NE(j["access_token"], j["refresh_token"]);

  EXPECT_EQ(refusal(api("link_device.php", with(kLinkFields, {{"ticket", ticket}}))),
            "403 invalid_ticket");
  // A ticket is for the PC that logged in, and a wrong attempt spends it.
  ticket = login();
  EXPECT_EQ(refusal(api("link_device.php",
                        with(kLinkFields, {{"ticket", ticket}, {"device_uid", "other-pc"}}))),
            "403 invalid_ticket");
  // The right PC this time, yet the attempt from other-pc has already taken the ticket out of the
  // storage.
  EXPECT_EQ(refusal(api("link_device.php", with(kLinkFields, {{"ticket", ticket}}))),
            "403 invalid_ticket");
  EXPECT_EQ(refusal(api("link_device.php", with(kLinkFields, {{"ticket", "abc"}}))),
            "403 invalid_ticket");
}

// Sends the code the way a person might type it and then again in its issued form. The second
// refusal shows that both forms stand for the same code, spent by the first call.
TEST_P(ApiTest, PairingCodeLinksOnceAsTypedByAPerson) {
  auto code = pairCode("pairing@example.com");
  std::string typed = "  " + code + "\t";
  // The cast comes first because std::tolower is undefined for a negative value, which a plain
  // char can hold.
  for (auto& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  auto r = api("link_device.php", with(kLinkFields, {{"pair_code", typed}}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["user"], (Json{{"name", "Pairing User"}, {"email", "pairing@example.com"}}));
  EXPECT_EQ(refusal(api("link_device.php", with(kLinkFields, {{"pair_code", code}}))),
            "403 invalid_code");
  EXPECT_EQ(refusal(api("link_device.php", with(kLinkFields, {{"pair_code", "ABCD-2345"}}))),
            "403 invalid_code");
}

TEST_P(ApiTest, LinkWithoutWhatItNeedsIsABadRequest) {
  EXPECT_EQ(refusal(api("link_device.php", kLinkFields)), "400 bad_request");
  EXPECT_EQ(refusal(api("link_device.php", {{"pair_code", pairCode()}})), "400 bad_request");
}

// Runs the same poll with one token under different headers. The scheme word may be in either
// case, both headers together are fine, and a wrong or missing token gives one and the same
// refusal.
TEST_P(ApiTest, AccessTokenIsReadFromEitherHeader) {
  auto token = linkPc()["access_token"].get<std::string>();
  struct Case {
    Headers headers;
    std::string want;
  };
  const Case cases[] = {
      {{{"Authorization", "Bearer " + token}}, "ok"},
      {{{"Authorization", "bearer " + token}}, "ok"},
      {{{"X-Device-Token", token}}, "ok"},
      {{{"Authorization", "Bearer " + token}, {"X-Device-Token", token}}, "ok"},
      {{}, "401 invalid_token"},
      {{{"Authorization", "Bearer "}}, "401 invalid_token"},
      {{{"Authorization", "Bearer 00" + token.substr(2)}}, "401 invalid_token"},
      {{{"X-Device-Token", "nonsense"}}, "401 invalid_token"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto r = send(base, "POST", "/api/pc/get_commands.php", "{}", cases[i].headers);
    if (cases[i].want == "ok")
      EXPECT_EQ(r.status, 200) << r.body;
    else
      EXPECT_EQ(refusal(r), cases[i].want) << r.body;
  }
}

// Follows the chain: r1 gives a2 and r2, and r1 is then spent. Trying r1 again is refused but does
// not harm what came from it, as a2 still polls and r2 still refreshes.
TEST_P(ApiTest, RefreshTokenRotatesAndWorksOnce) {
  auto link = linkPc();
  auto r1 = link["refresh_token"].get<std::string>();

  auto first = api("refresh.php", {{"refresh_token", r1}});
  ASSERT_EQ(first.status, 200) << first.body;
  auto a2 = first.json()["access_token"].get<std::string>();
  auto r2 = first.json()["refresh_token"].get<std::string>();
  EXPECT_NE(a2, link["access_token"]);
  EXPECT_NE(r2, r1);
  EXPECT_EQ(first.json()["expires_in"], 3600);

  EXPECT_EQ(refusal(api("refresh.php", {{"refresh_token", r1}})), "401 invalid_token");
  EXPECT_EQ(api("get_commands.php", Json::object(), a2).status, 200);
  EXPECT_EQ(api("refresh.php", {{"refresh_token", r2}}).status, 200);
  EXPECT_EQ(refusal(api("refresh.php", Json::object())), "400 bad_request");
}

// token_expired is an answer of its own because a refresh still helps, which the last step shows
// with the refresh token from the first link.
TEST_P(ApiTest, ExpiredTokensAreCuredByARefresh) {
  auto link = linkPc();
  auto id = link["device_id"];
  auto token = link["access_token"].get<std::string>();
  ASSERT_EQ(post("/control/device", {{"device_id", id}, {"expire_tokens", true}}).status, 200);

  EXPECT_EQ(refusal(api("heartbeat.php", Json::object(), token)), "401 token_expired");
  EXPECT_EQ(refusal(api("get_commands.php", Json::object(), token)), "401 token_expired");
  auto fresh = api("refresh.php", {{"refresh_token", link["refresh_token"]}});
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_EQ(api("heartbeat.php", Json::object(), fresh.json()["access_token"]).status, 200);
}

// The new lifetime is kept with the device and used when a token is issued, so the refresh below
// answers 90 seconds in place of 3600.
TEST_P(ApiTest, ShorterTokenLifetimeAppliesFromTheNextToken) {
  auto link = linkPc();
  ASSERT_EQ(
      post("/control/device", {{"device_id", link["device_id"]}, {"token_lifetime", 90}}).status,
      200);
  auto fresh = api("refresh.php", {{"refresh_token", link["refresh_token"]}});
  EXPECT_EQ(fresh.json()["expires_in"], 90);
}

// Revoking ends the calls tried here, the refresh included, with a reason of its own. Linking
// again lifts it, and gives the same device number because the account and uid are the same.
TEST_P(ApiTest, RevokedPcIsRefusedUntilLinkedAgain) {
  auto link = linkPc();
  auto id = link["device_id"];
  auto token = link["access_token"].get<std::string>();
  ASSERT_EQ(post("/control/device", {{"device_id", id}, {"revoke", true}}).status, 200);

  EXPECT_EQ(refusal(api("heartbeat.php", Json::object(), token)), "401 revoked");
  EXPECT_EQ(refusal(api("get_commands.php", Json::object(), token)), "401 revoked");
  EXPECT_EQ(refusal(api("command_response.php", {{"id", 1}}, token)), "401 revoked");
  EXPECT_EQ(refusal(api("refresh.php", {{"refresh_token", link["refresh_token"]}})), "401 revoked");
  EXPECT_EQ(deviceEntry(id)["linked"], false);

  // The same PC linked again keeps its number and works with its new tokens.
  auto again = linkPc();
  EXPECT_EQ(again["device_id"], id);
  EXPECT_EQ(api("heartbeat.php", Json::object(), again["access_token"]).status, 200);
  EXPECT_EQ(deviceEntry(id)["linked"], true);
  // The old token was answered with revoked before; the new link ended it for good, so now it is
  // simply unknown.
  EXPECT_EQ(refusal(api("heartbeat.php", Json::object(), token)), "401 invalid_token");
}

// After an unlink the tokens are unknown, not revoked, for the access and the refresh token alike.
// The device itself stays in the list with linked false.
TEST_P(ApiTest, UnlinkEndsTheLinkAndItsTokens) {
  auto link = linkPc();
  auto token = link["access_token"].get<std::string>();
  auto r = api("unlink_device.php", Json::object(), token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["ok"], true);

  EXPECT_EQ(deviceEntry(link["device_id"])["linked"], false);
  EXPECT_EQ(refusal(api("heartbeat.php", Json::object(), token)), "401 invalid_token");
  EXPECT_EQ(refusal(api("refresh.php", {{"refresh_token", link["refresh_token"]}})),
            "401 invalid_token");
}

// Two heartbeats with a change from the website between them: the first gets the switches as they
// start, the second the new ones. What the storage keeps is checked against the second.
TEST_P(ApiTest, HeartbeatKeepsTheLastReportAndAnswersTheSwitches) {
  auto link = linkPc();
  auto id = link["device_id"];
  auto token = link["access_token"].get<std::string>();
  Json beat{{"status", {{"volume", 30}}},
            {"caps", {"volume"}},
            {"name", "Office PC"},
            {"os", "Windows 11 Pro 23H2"},
            {"app_version", "1.1.0"}};
  auto first = api("heartbeat.php", beat, token);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json(), (Json{{"ok", true}, {"fast", false}, {"update", nullptr}}));

  Json offer{{"version", "1.2.0"},
             {"url", base + "/files/Voskari-1.2.0.exe"},
             {"sha256", std::string(64, 'a')},
             {"size", 10},
             {"notes", "Fixes"},
             {"auto", true}};
  ASSERT_EQ(post("/control/device", {{"device_id", id}, {"fast", true}, {"update", offer}}).status,
            200);
  // Values differ from the first report, or the checks below could not tell the last report from
  // the first.
  beat["status"]["volume"] = 55;
  beat["name"] = "Renamed PC";
  beat["app_version"] = "1.1.1";
  auto second = api("heartbeat.php", beat, token);
  EXPECT_EQ(second.json(), (Json{{"ok", true}, {"fast", true}, {"update", offer}}));

  auto entry = deviceEntry(id);
  EXPECT_EQ(entry["heartbeats"], 2);
  EXPECT_EQ(entry["last_heartbeat"], beat);
  EXPECT_EQ(entry["name"], "Renamed PC");
  EXPECT_EQ(entry["app_version"], "1.1.1");

  // A null given for update takes the offer back; leaving the member out would keep it.
  ASSERT_EQ(post("/control/device", {{"device_id", id}, {"update", nullptr}}).status, 200);
  EXPECT_EQ(api("heartbeat.php", beat, token).json()["update"], nullptr);
}

// Ids count up across all devices: pc1 gets 1 and 3, pc2 gets 2. The numbers are exact, so the
// test needs a storage that has had no commands yet. A poll hands out its own PC's commands only
// and leaves the other queue alone.
TEST_P(ApiTest, CommandsComeOutOnceInTheOrderQueued) {
  auto pc1 = linkPc("pc-uid-1");
  auto pc2 = linkPc("pc-uid-2");
  auto queue = [&](const Json& pc, const std::string& command, const Json& params) {
    auto r = post("/control/command",
                  {{"device_id", pc["device_id"]}, {"command", command}, {"params", params}});
    // EXPECT because ASSERT returns without a value and does not compile in a lambda that gives
    // one.
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["id"];
  };
  EXPECT_EQ(queue(pc1, "volume.set", {{"level", 40}}), 1);
  EXPECT_EQ(queue(pc2, "power.lock", Json::object()), 2);
  // The markup has to arrive as typed, with nothing escaped.
  EXPECT_EQ(queue(pc1, "message.show", {{"text", "<b>hi</b> & bye"}}), 3);

  auto r = api("get_commands.php", Json::object(), pc1["access_token"]);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (Json{{"ok", true},
                            {"fast", false},
                            {"commands",
                             {{{"id", 1}, {"command", "volume.set"}, {"params", {{"level", 40}}}},
                              {{"id", 3},
                               {"command", "message.show"},
                               {"params", {{"text", "<b>hi</b> & bye"}}}}}}}));
  EXPECT_EQ(api("get_commands.php", Json::object(), pc1["access_token"]).json()["commands"],
            Json::array());
  EXPECT_EQ(api("get_commands.php", Json::object(), pc2["access_token"]).json()["commands"].size(),
            1u);
}

// No commands are queued here. Answers are kept even when their id names no command, each as the
// PC sent it.
TEST_P(ApiTest, CommandAnswersAreKeptOldestFirst) {
  auto link = linkPc();
  auto token = link["access_token"].get<std::string>();
  Json answers[] = {
      {{"id", 1}, {"ok", true}, {"result", {{"message", "Volume set to 40%"}}}, {"status", {}}},
      {{"id", 2}, {"ok", false}, {"error", "choose dark or light"}, {"status", {}}},
  };
  for (const auto& a : answers) {
    auto r = api("command_response.php", a, token);
    EXPECT_EQ(r.json(), (Json{{"ok", true}})) << r.body;
  }
  auto r = get("/control/responses?device_id=" + link["device_id"].dump());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["responses"], (Json{answers[0], answers[1]}));
}

// None of these calls carries a token, so a 400 shows that the body is checked first, also on the
// endpoints that need one. GET is refused for its method before the empty body matters.
TEST_P(ApiTest, EveryEndpointWantsAPostWithAJsonObject) {
  for (auto endpoint : kEndpoints) {
    SCOPED_TRACE(std::string(endpoint));
    auto path = "/api/pc/" + std::string(endpoint);
    for (std::string body : {"", "not json", "[1,2]", "\"text\"", "{\"cut\": "}) {
      EXPECT_EQ(refusal(send(base, "POST", path, body)), "400 bad_request") << body;
    }
    EXPECT_EQ(refusal(send(base, "GET", path)), "405 method_not_allowed");
  }
  EXPECT_EQ(refusal(api("nothing.php", Json::object())), "404 not_found");
}

TEST_P(ApiTest, FaultsHitTheNextCallsOfOneEndpointOnly) {
  auto token = linkPc()["access_token"].get<std::string>();
  auto fault = [&](const Json& f) {
    auto r = post("/control/fault", f);
    EXPECT_EQ(r.json(), (Json{{"ok", true}})) << r.body;
  };

  fault({{"endpoint", "heartbeat.php"}, {"mode", "500"}, {"count", 2}});
  // As many calls as the fault's count of 2; the third heartbeat below is served as usual.
  for (int i = 0; i < 2; ++i) {
    auto r = api("heartbeat.php", Json::object(), token);
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(r.json().is_discarded()) << r.body;
  }
  EXPECT_EQ(api("get_commands.php", Json::object(), token).status, 200);
  EXPECT_EQ(api("heartbeat.php", Json::object(), token).status, 200);

  // Without a count the fault hits one call.
  fault({{"endpoint", "get_commands.php"}, {"mode", "garbage"}});
  auto garbage = api("get_commands.php", Json::object(), token);
  EXPECT_EQ(garbage.status, 200);
  EXPECT_FALSE(garbage.body.empty());
  EXPECT_TRUE(garbage.json().is_discarded()) << garbage.body;
  EXPECT_EQ(api("get_commands.php", Json::object(), token).json()["ok"], true);

  // A fault comes before any check of the call: even a call without token gets it.
  fault({{"endpoint", "refresh.php"}, {"mode", "500"}, {"count", 5}});
  EXPECT_EQ(api("refresh.php", Json::object()).status, 500);
  // One of the five faults is used up; "none" drops the four left, so the next call reaches the
  // ordinary check for a refresh token.
  fault({{"endpoint", "refresh.php"}, {"mode", "none"}});
  EXPECT_EQ(refusal(api("refresh.php", Json::object())), "400 bad_request");
}

TEST_P(ApiTest, SlowFaultDelaysTheAnswerThenServesTheCall) {
  auto token = linkPc()["access_token"].get<std::string>();
  ASSERT_EQ(
      post("/control/fault", {{"endpoint", "heartbeat.php"}, {"mode", "slow"}, {"delay_ms", 300}})
          .status,
      200);
  auto start = std::chrono::steady_clock::now();
  auto r = api("heartbeat.php", {{"name", "Slow PC"}}, token);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 200) << r.body;
  // Only the lower bound is fixed: how long the call takes beyond 300 ms depends on the machine.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_EQ(r.json()["ok"], true);
}

// Every test above runs once on each storage, so both must give the website the same answers.
INSTANTIATE_TEST_SUITE_P(Storage, ApiTest,
                         ::testing::Values(StorageKind::memory, StorageKind::sqlite), storageName);

}  // namespace
}  // namespace vsk::server::test
