// The owner API over real HTTP, called the way the owner's page and scripts
// call it: sessions with their cookie and CSRF token, API keys, the owner's
// PCs, commands from queued to answered, history, renaming, unlinking, update
// offers, sign-up and the guessing limits on sign-in.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "server/tests/server_fixture.h"

namespace vsk::server::test {
namespace {

using namespace std::chrono_literals;

// linkedPc reports this list unless a test passes its own, and the device list must give it back
// unchanged. A test that needs a PC lacking a capability passes a shorter array instead of
// changing this one.
const Json kCaps = Json::array({"status", "volume", "wifi", "power"});

// One owner as a browser is: the session cookie it was given and the CSRF
// token the page keeps, sent with every call.
struct Owner {
  std::string base, cookie, csrf, key;

  // Each header is sent only when its field is filled, so the same struct plays a browser (cookie
  // and csrf) or a script (key alone). A null body sends no text and no Content-Type, while
  // Json::object() still sends an empty JSON object. Passing withCsrf as false holds the token
  // back without touching the cookie.
  Reply call(const std::string& method, const std::string& path, const Json& body = nullptr,
             bool withCsrf = true) const {
    Headers h;
    if (!cookie.empty()) h.emplace_back("Cookie", "vsk_session=" + cookie);
    if (!csrf.empty() && withCsrf) h.emplace_back("X-CSRF-Token", csrf);
    if (!key.empty()) h.emplace_back("Authorization", "Bearer " + key);
    std::string text;
    if (!body.is_null()) {
      h.emplace_back("Content-Type", "application/json");
      text = dumpJSON(body);
    }
    return send(base, method, "/api/owner/" + path, text, h);
  }
};

// The session cookie's value from a Set-Cookie header; "" when absent.
std::string cookieValue(const Reply& r) {
  std::smatch m;
  auto set = r.header("Set-Cookie");
  // The cookie must open the header, and its value runs up to the first semicolon. A header that
  // clears the cookie, such as "vsk_session=; Max-Age=0", matches with an empty group, so it gives
  // "" just as a missing header does.
  if (!std::regex_search(set, m, std::regex("^vsk_session=([^;]*)"))) return "";
  return m[1];
}

class OwnerTest : public ServerTest {
 protected:
  // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value. After a failed sign-in the test goes on with the owner built from that reply, so
  // later failures may only be echoes of this one.
  Owner signIn(const std::string& login = "demo", const std::string& password = "demo-password") {
    auto r = send(base, "POST", "/api/owner/login",
                  dumpJSON(Json{{"login", login}, {"password", password}}),
                  {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200) << r.body;
    return Owner{base, cookieValue(r), r.json().value("csrf", ""), ""};
  }

  // A PC linked with a code the owner made, that has sent one heartbeat (so
  // the website knows what it can do) and polled once (so it is online).
  struct Pc {
    int64_t id = 0;
    std::string token;
  };
  // The steps depend on each other: the owner's code is needed to link, and linking yields the
  // token that the heartbeat and the poll send. Each call asks for a new code. A test that wants
  // two PCs gives them different uids, as the update test does with "pc-1" and "pc-2".
  Pc linkedPc(const Owner& owner, const std::string& uid = "pc-1", Json caps = kCaps) {
    auto code = owner.call("POST", "pair", Json::object()).json().value("code", "");
    auto linked = api("link_device.php", {{"device_uid", uid},
                                          {"name", "Den PC"},
                                          {"os", "Windows 11"},
                                          {"app_version", "1.1.0"},
                                          {"pair_code", code}});
    EXPECT_EQ(linked.status, 200) << linked.body;
    Pc pc{linked.json().value("device_id", int64_t{0}), linked.json().value("access_token", "")};
    // The volume of 30 and the name sent here are what the command test later reads back from the
    // owner's device list.
    EXPECT_EQ(api("heartbeat.php",
                  {{"status", {{"volume", 30}, {"wifi", {{"ssid", "Home"}}}}},
                   {"caps", caps},
                   {"name", "Den PC"},
                   {"os", "Windows 11"},
                   {"app_version", "1.1.0"}},
                  pc.token)
                  .status,
              200);
    // Nothing has been queued for the new PC yet, so this poll takes no command away from the test
    // that follows.
    EXPECT_EQ(api("get_commands.php", Json::object(), pc.token).status, 200);
    return pc;
  }

  // This is not a mere look: a poll hands the waiting commands over and moves them from "queued"
  // to "sent", so check the queued state before calling it.
  Json poll(const Pc& pc) { return api("get_commands.php", Json::object(), pc.token).json(); }
};

TEST_P(OwnerTest, SessionCookieAndCsrfTokenGuardEveryChange) {
  auto bad = send(base, "POST", "/api/owner/login",
                  dumpJSON(Json{{"login", "demo"}, {"password", "wrong-password"}}));
  EXPECT_EQ(refusal(bad), "403 invalid_credentials");
  EXPECT_EQ(cookieValue(bad), "");

  // The sign-in is done by hand here, not through signIn(), because the raw Set-Cookie header is
  // needed for the attribute checks.
  auto in = send(base, "POST", "/api/owner/login",
                 dumpJSON(Json{{"login", "demo"}, {"password", "demo-password"}}));
  ASSERT_EQ(in.status, 200) << in.body;
  auto set = in.header("Set-Cookie");
  for (auto attribute : {"HttpOnly", "SameSite=Strict", "Path=/", "Max-Age="})
    EXPECT_NE(set.find(attribute), std::string::npos) << set;
  // Plain HTTP is served on loopback alone, where a Secure cookie would never
  // come back.
  EXPECT_EQ(set.find("Secure"), std::string::npos) << set;
  EXPECT_EQ(in.json()["user"], (Json{{"name", "Demo User"}, {"email", "demo@example.com"}}));
  Owner owner{base, cookieValue(in), in.json().value("csrf", ""), ""};
  // These two are ASSERTs because the cases below are built from this cookie and token. The
  // pattern also shows that 64 letters 'a' have the form of a real cookie, so "a made-up cookie"
  // is refused for being unknown and not for its shape.
  ASSERT_TRUE(std::regex_match(owner.cookie, std::regex("[0-9a-f]{64}")));
  ASSERT_FALSE(owner.csrf.empty());
  EXPECT_EQ(owner.call("GET", "session").json().value("csrf", ""), owner.csrf);

  struct Case {
    std::string what;
    Owner as;
    bool withCsrf;
    std::string want;
  };
  Owner wrongCsrf = owner;
  // The wrong token has the length of the real one, so its content alone must get it refused.
  wrongCsrf.csrf = std::string(owner.csrf.size(), '0');
  Owner noCookie{base, "", owner.csrf, ""};
  Owner otherCookie{base, std::string(64, 'a'), owner.csrf, ""};
  const Case cases[] = {
      {"cookie and token", owner, true, "200"},
      {"cookie without token", owner, false, "403 csrf"},
      {"cookie with a wrong token", wrongCsrf, true, "403 csrf"},
      {"token without cookie", noCookie, true, "401 signed_out"},
      {"a made-up cookie", otherCookie, true, "401 signed_out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.as.call("POST", "pair", Json::object(), c.withCsrf);
    EXPECT_EQ(r.status == 200 ? "200" : refusal(r), c.want) << r.body;
    // Reading needs the cookie only.
    auto list = c.as.call("GET", "devices", nullptr, c.withCsrf);
    // The wrong-token and missing-token cases still expect 200 here, since they carry the real
    // cookie. The cases with no cookie or a made-up one expect 401 even though their token is
    // right.
    EXPECT_EQ(list.status, c.as.cookie == owner.cookie ? 200 : 401) << list.body;
  }

  // Two things must end: the browser's copy, through Max-Age=0, and the session on the server. The
  // second is shown by owner, which still holds the old cookie value and is refused with it.
  auto out = owner.call("POST", "logout", Json::object());
  EXPECT_EQ(out.status, 200);
  EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(refusal(owner.call("GET", "devices")), "401 signed_out");
}

TEST_P(OwnerTest, ApiKeysAreShownOnceWorkWithoutCookieAndEndWhenRevoked) {
  auto owner = signIn();
  auto made = owner.call("POST", "keys", {{"label", "home script"}});
  ASSERT_EQ(made.status, 200) << made.body;
  auto key = made.json().value("key", "");
  auto keyId = made.json().value("id", int64_t{0});
  // A key is "vsk_" and 48 hex digits. The forged key below keeps that form with 48 zeros, so it
  // has to fail by lookup.
  ASSERT_TRUE(std::regex_match(key, std::regex("vsk_[0-9a-f]{48}"))) << key;

  auto listed = owner.call("GET", "keys").json();
  ASSERT_EQ(listed["keys"].size(), 1u);
  EXPECT_EQ(listed["keys"][0]["label"], "home script");
  EXPECT_EQ(listed.dump().find(key), std::string::npos) << "a key is shown once only";

  // With cookie and csrf empty, call() sends the Authorization header alone, which is why the POST
  // below proves that a key needs no CSRF token.
  Owner script{base, "", "", key};
  EXPECT_EQ(script.call("GET", "devices").status, 200);
  EXPECT_EQ(script.call("POST", "pair", Json::object()).status, 200) << "no CSRF token needed";
  Owner forged{base, "", "", "vsk_" + std::string(48, '0')};
  EXPECT_EQ(refusal(forged.call("GET", "devices")), "401 invalid_key");

  // Another owner cannot revoke it.
  auto other = signIn("pairing", "demo-password");
  // The other owner is told that the key is unknown, and the script's next call shows that the
  // refused DELETE left it working.
  EXPECT_EQ(refusal(other.call("DELETE", "keys/" + std::to_string(keyId))), "404 unknown_key");
  EXPECT_EQ(script.call("GET", "devices").status, 200);

  EXPECT_EQ(owner.call("DELETE", "keys/" + std::to_string(keyId)).status, 200);
  // A revoked key gets the same answer as the forged one above, and the list no longer holds it.
  EXPECT_EQ(refusal(script.call("GET", "devices")), "401 invalid_key");
  EXPECT_EQ(owner.call("GET", "keys").json()["keys"], Json::array());
}

TEST_P(OwnerTest, ACommandGoesFromQueuedToSentToAnswered) {
  auto owner = signIn();
  auto pc = linkedPc(owner);

  auto devices = owner.call("GET", "devices").json()["devices"];
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["id"], pc.id);
  EXPECT_EQ(devices[0]["name"], "Den PC");
  EXPECT_EQ(devices[0]["online"], true);
  EXPECT_EQ(devices[0]["status"]["volume"], 30);
  EXPECT_EQ(devices[0]["caps"], kCaps);
  EXPECT_FALSE(devices[0]["last_seen"].is_null());

  auto path = "devices/" + std::to_string(pc.id) + "/commands";
  auto queued = owner.call("POST", path, {{"command", "volume.set"}, {"params", {{"level", 40}}}});
  ASSERT_EQ(queued.status, 200) << queued.body;
  auto id = std::to_string(queued.json().value("id", int64_t{0}));
  // Each call fetches the command anew through the owner API, so the same expression can be
  // checked before and after the PC acts.
  auto state = [&] { return owner.call("GET", "commands/" + id).json()["command"]; };
  EXPECT_EQ(state()["state"], "queued");
  EXPECT_EQ(owner.call("GET", "devices").json()["devices"][0]["pending"], 1);

  // The poll is the step that turns "queued" into "sent"; the checks of "queued" and of one
  // pending command have to stand before it.
  auto handed = poll(pc)["commands"];
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0]["command"], "volume.set");
  EXPECT_EQ(handed[0]["params"], (Json{{"level", 40}}));
  EXPECT_EQ(state()["state"], "sent");

  // A waiting request is answered when the PC's answer comes, not at its limit.
  auto waited = std::async(std::launch::async, [&] {
    // The request may be held open, so it runs on its own thread while this one posts the PC's
    // answer. Whichever reaches the server first, the result must be "answered". The lambda
    // borrows owner and id, which live until get() has returned.
    return owner.call("GET", "commands/" + id + "?wait=30").json()["command"];
  });
  // The id was made a string for the paths, but the PC sends it as a number, hence stoll. The
  // whole object is kept to compare with what the owner reads back.
  Json answer{{"id", std::stoll(id)}, {"ok", true}, {"result", "Volume set to 40%"}};
  EXPECT_EQ(api("command_response.php", answer, pc.token).status, 200);
  auto done = waited.get();
  EXPECT_EQ(done["state"], "answered");
  EXPECT_EQ(done["answer"], answer);
  // The origin tells how the command came in: a session cookie gives "web", while the history test
  // sees "API key" for a script.
  EXPECT_EQ(done["origin"], "web from 127.0.0.1");
  EXPECT_FALSE(done["answered_at"].is_null());
}

TEST_P(OwnerTest, CommandsThatCannotRunAreRefusedBeforeAnythingIsQueued) {
  auto owner = signIn();
  // This PC reports no "wifi", so wifi.scan is refused with 409, while the volume cases get past
  // that check and fail for their own reasons.
  auto pc = linkedPc(owner, "pc-1", Json::array({"status", "volume"}));
  // The second PC is linked but sends neither heartbeat nor poll, so it exists for its owner and
  // yet has never been seen.
  auto silent =
      api("link_device.php",
          {{"device_uid", "pc-2"},
           {"pair_code", owner.call("POST", "pair", Json::object()).json().value("code", "")}});
  auto silentId = silent.json().value("device_id", int64_t{0});
  auto other = signIn("pairing", "demo-password");
  auto on = [](int64_t device) { return "devices/" + std::to_string(device) + "/commands"; };

  struct Case {
    std::string what;
    const Owner* as;
    std::string path;
    Json body;
    std::string want;
  };
  const Case cases[] = {
      {"no such command", &owner, on(pc.id), {{"command", "format.disk"}}, "400 bad_request"},
      {"params not an object",
       &owner,
       on(pc.id),
       {{"command", "volume.set"}, {"params", "40"}},
       "400 bad_request"},
      {"a capability the PC lacks",
       &owner,
       on(pc.id),
       {{"command", "wifi.scan"}},
       "409 not_supported"},
      {"a PC that has never been seen",
       &owner,
       on(silentId),
       {{"command", "volume.mute"}},
       "409 offline"},
      {"another owner's PC", &other, on(pc.id), {{"command", "volume.mute"}}, "404 unknown_device"},
      {"no such PC", &owner, on(999), {{"command", "volume.mute"}}, "404 unknown_device"},
      {"not an id", &owner, "devices/x1/commands", {{"command", "volume.mute"}}, "404 not_found"},
      {"not JSON", &owner, on(pc.id), "[1]", "400 bad_request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.as->call("POST", c.path, c.body)), c.want);
  }
  // Anything a refused case had queued for this PC would be handed over here, so the empty array
  // covers them all at once.
  EXPECT_EQ(poll(pc)["commands"], Json::array());
  // The path exists for POST, so a GET is answered with 405 and not with 404.
  EXPECT_EQ(refusal(owner.call("GET", on(pc.id))), "405 method_not_allowed");
  EXPECT_EQ(refusal(other.call("GET", "commands/1")), "404 unknown_command");
}

TEST_P(OwnerTest, HistoryIsNewestFirstPagedAndNeverShowsAPassword) {
  auto owner = signIn();
  auto pc = linkedPc(owner);
  // The copy keeps the base, then loses cookie and token so that only the key signs its calls.
  // Without that, the command would be recorded as coming from the web.
  auto script = owner;
  script.cookie.clear();
  script.csrf.clear();
  script.key = owner.call("POST", "keys", Json::object()).json().value("key", "");
  auto path = "devices/" + std::to_string(pc.id);
  ASSERT_EQ(owner.call("POST", path + "/commands", {{"command", "volume.mute"}}).status, 200);
  auto join = script.call(
      "POST", path + "/commands",
      {{"command", "wifi.connect"}, {"params", {{"ssid", "Cafe"}, {"password", "hunter22"}}}});
  ASSERT_EQ(join.status, 200) << join.body;
  ASSERT_EQ(owner.call("POST", path + "/commands", {{"command", "power.lock"}}).status, 200);
  // The PC itself still gets the password.
  EXPECT_EQ(poll(pc)["commands"][1]["params"]["password"], "hunter22");

  // Three commands with a limit of 2 make two pages. The first holds power.lock and wifi.connect,
  // and its next_before goes into the second request as before. That page holds volume.mute alone,
  // and its null next_before marks the end.
  auto page = owner.call("GET", path + "/history?limit=2").json();
  ASSERT_EQ(page["commands"].size(), 2u);
  EXPECT_EQ(page["commands"][0]["command"], "power.lock");
  EXPECT_EQ(page["commands"][1]["command"], "wifi.connect");
  EXPECT_EQ(page["commands"][1]["origin"], "API key from 127.0.0.1");
  EXPECT_EQ(page["commands"][1]["state"], "sent");
  auto rest = owner
                  .call("GET", path + "/history?limit=2&before=" +
                                   std::to_string(page.value("next_before", int64_t{0})))
                  .json();
  ASSERT_EQ(rest["commands"].size(), 1u);
  EXPECT_EQ(rest["commands"][0]["command"], "volume.mute");
  EXPECT_TRUE(rest["next_before"].is_null());

  auto id = std::to_string(join.json().value("id", int64_t{0}));
  // The raw bodies are searched, so the password would be found in whatever field it turned up.
  // "Cafe" must be there as well, or an error reply without any command would pass.
  for (const auto& shown :
       {owner.call("GET", path + "/history").body, owner.call("GET", "commands/" + id).body}) {
    EXPECT_EQ(shown.find("hunter22"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Cafe"), std::string::npos);
  }
}

TEST_P(OwnerTest, RenameFastModeAndUnlink) {
  auto owner = signIn();
  auto pc = linkedPc(owner);
  auto path = "devices/" + std::to_string(pc.id);

  auto renamed = owner.call("PATCH", path, {{"name", "Kids' laptop"}, {"fast", true}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.json()["device"]["name"], "Kids' laptop");
  EXPECT_EQ(renamed.json()["device"]["pc_name"], "Den PC");
  // The fast flag set by the owner reaches the PC in the reply to its next poll.
  EXPECT_EQ(poll(pc)["fast"], true);
  // The PC's own heartbeats keep its own name; the owner's stays.
  api("heartbeat.php", {{"caps", kCaps}, {"name", "DEN-PC-2"}}, pc.token);
  EXPECT_EQ(owner.call("GET", path).json()["device"]["name"], "Kids' laptop");
  // An empty name removes the owner's choice, and the PC's own name shows again. It is "DEN-PC-2"
  // and no longer "Den PC", because the heartbeat above was stored even while the owner's name
  // covered it.
  EXPECT_EQ(owner.call("PATCH", path, {{"name", ""}}).json()["device"]["name"], "DEN-PC-2");
  EXPECT_EQ(refusal(owner.call("PATCH", path, {{"fast", "yes"}})), "400 bad_request");
  EXPECT_EQ(refusal(owner.call("PATCH", path, {{"name", std::string(101, 'x')}})),
            "400 bad_request");

  // Unlinking also ends the PC's token, so its next poll is told "revoked", and a second DELETE no
  // longer finds the device.
  EXPECT_EQ(owner.call("DELETE", path).status, 200);
  EXPECT_EQ(refusal(api("get_commands.php", Json::object(), pc.token)), "401 revoked");
  EXPECT_EQ(owner.call("GET", "devices").json()["devices"], Json::array());
  EXPECT_EQ(refusal(owner.call("DELETE", path)), "404 unknown_device");
}

TEST_P(OwnerTest, UpdateOffersReachOnlyTheChosenPcsOfTheOwner) {
  auto owner = signIn();
  auto chosen = linkedPc(owner, "pc-1");
  auto left = linkedPc(owner, "pc-2");
  // The length is given because the fourth byte is a NUL; built from the literal alone, the string
  // would end after three bytes. The later checks use exe.size() and exe itself, so they hold for
  // these bytes whatever they are.
  const std::string exe("MZ\x90\0update", 9);
  // Owner::call() sends only JSON, so the upload of raw bytes sets the session headers itself.
  Headers h{{"Cookie", "vsk_session=" + owner.cookie}, {"X-CSRF-Token", owner.csrf}};
  auto stored = send(base, "POST", "/api/owner/files", exe, h);
  ASSERT_EQ(stored.status, 200) << stored.body;
  auto file = stored.json().value("file", "");
  EXPECT_TRUE(std::regex_match(file, std::regex("[0-9a-f]{64}\\.exe"))) << file;
  EXPECT_EQ(stored.json()["size"], exe.size());

  auto other = signIn("pairing", "demo-password");
  Json offer{{"file", file}, {"version", "1.2.0"}, {"notes", "Fixes"}, {"auto", true}};
  offer["devices"] = {chosen.id};
  EXPECT_EQ(refusal(other.call("POST", "updates", offer)), "404 unknown_device");
  EXPECT_EQ(refusal(owner.call("POST", "updates", {{"devices", {chosen.id}}, {"version", "1"}})),
            "400 bad_request");
  ASSERT_EQ(owner.call("POST", "updates", offer).status, 200);

  // A PC learns of an offer from the reply to its heartbeat, where "update" is null when there is
  // none for it.
  auto beat = [&](const Pc& pc) {
    return api("heartbeat.php", {{"caps", kCaps}}, pc.token).json();
  };
  auto update = beat(chosen)["update"];
  EXPECT_EQ(update["version"], "1.2.0");
  EXPECT_EQ(update["size"], exe.size());
  // The stored name is 64 hex digits and ".exe"; the first 64 characters must equal the SHA-256
  // that the PC is given for the download.
  EXPECT_EQ(update["sha256"], file.substr(0, 64));
  EXPECT_EQ(update["auto"], true);
  EXPECT_EQ(update["url"], base + "/files/" + file);
  EXPECT_TRUE(beat(left)["update"].is_null());
  // The file is fetched with no cookie, key or PC token, and must come back byte for byte.
  EXPECT_EQ(send(base, "GET", "/files/" + file).body, exe);

  // Withdrawing needs the devices and the flag but no file or version. The chosen PC's next
  // heartbeat must then bring null again.
  ASSERT_EQ(owner.call("POST", "updates", {{"devices", {chosen.id}}, {"withdraw", true}}).status,
            200);
  EXPECT_TRUE(beat(chosen)["update"].is_null());
}

TEST_P(OwnerTest, PasswordGuessingIsSlowedWhicheverDoorItUses) {
  // Wrong passwords through the PCs' login count for the owner's sign-in too,
  // and the account's e-mail and user name are one account.
  for (const char* login : {"demo", "DEMO@example.com", " demo "})
    api("login.php", {{"login", login}, {"password", "guess"}, {"device_uid", "x"}});
  for (const char* login : {"demo@example.com", "demo", "Demo"})
    EXPECT_EQ(refusal(send(base, "POST", "/api/owner/login",
                           dumpJSON(Json{{"login", login}, {"password", "guess"}}))),
              "403 invalid_credentials");
  // Six wrong guesses came before this: three through login.php and three through the owner's
  // sign-in, which still answered "invalid_credentials". The seventh attempt has the right
  // password and is refused all the same, so guessing right during the wait gains nothing.
  auto limited = send(base, "POST", "/api/owner/login",
                      dumpJSON(Json{{"login", "demo"}, {"password", "demo-password"}}));
  EXPECT_EQ(refusal(limited), "429 rate_limited");
  EXPECT_EQ(cookieValue(limited), "");
}

// Every TEST_P of OwnerTest runs once on each storage kind, so a behaviour checked here must hold
// on both.
INSTANTIATE_TEST_SUITE_P(Storage, OwnerTest,
                         ::testing::Values(StorageKind::memory, StorageKind::sqlite), storageName);

// Sign-up exists only where the website's owner allowed it.
TEST(OwnerSignupTest, OpenOnlyWithSignupAndCountedPerAddress) {
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "--signup" : "without --signup");
    // Sign-up is chosen when the server starts, so each round needs its own. The new server and
    // storage also keep accounts and counted attempts from passing between rounds.
    auto server = Server::start({.dev = true, .signup = open}, std::make_unique<MemoryStorage>());
    ASSERT_TRUE(server) << server.error().text;
    auto base = (*server)->baseURL();
    auto signUp = [&](const Json& body) {
      return send(base, "POST", "/api/owner/signup", dumpJSON(body));
    };
    Json good{{"email", "new@example.com"}, {"name", "New"}, {"password", "long enough"}};
    if (!open) {
      EXPECT_EQ(refusal(signUp(good)), "403 signup_closed");
      continue;
    }
    EXPECT_EQ(refusal(signUp({{"email", "not-an-address"}, {"password", "long enough"}})),
              "400 bad_request");
    EXPECT_EQ(refusal(signUp({{"email", "a@example.com"}, {"password", "short"}})),
              "400 bad_request");
    auto made = signUp(good);
    ASSERT_EQ(made.status, 200) << made.body;
    // Signing up also signs in: the reply already carries a session cookie.
    EXPECT_FALSE(cookieValue(made).empty());
    EXPECT_EQ(made.json()["user"]["name"], "New");
    // This is the fourth attempt and is still judged on its content: a bad address, a short
    // password and the successful sign-up came before it. The fifth uses a new address and a good
    // password, and only the limit can refuse it.
    EXPECT_EQ(refusal(signUp(good)), "409 email_taken");
    // Every attempt counts: past the address's free ones, it waits.
    EXPECT_EQ(refusal(signUp({{"email", "x@example.com"}, {"password", "long enough"}})),
              "429 rate_limited");
  }
}

}  // namespace
}  // namespace vsk::server::test
