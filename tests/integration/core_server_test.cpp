// The agent's core against the reference website over real HTTP on 127.0.0.1:
// linking, heartbeats and polls, the token rules and the loop's timings. The
// agent's waits run on a fake clock.
#include <gtest/gtest.h>

#include <thread>

#include "app/agent_parts.h"
#include "app/simulated_platform.h"
#include "os/sim/sim_pc.h"
#include "server/server.h"
#include "server/storage/memory.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;

// The program's parts over a simulated PC, the agent's waits on a fake clock,
// and its background tasks run in place, against the reference website.
class CoreServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a website of its own that keeps its data in memory. ASSERT_TRUE leaves SetUp
    // at once on failure, so the parts and the tray thread are then not created.
    auto d = server::Server::start({.dev = true}, std::make_unique<server::MemoryStorage>());
    ASSERT_TRUE(d) << d.error().text;
    site = std::move(*d);
    store.loadState();
    // The website has to be up by now, because its address goes into the setup. The store and both
    // clocks belong to the fixture, which lets a test read the state or move time while the agent
    // uses them.
    parts = std::make_unique<AgentParts>(sim.platform(), AgentSetup{.clock = clock,
                                                                    .store = store,
                                                                    .serviceBase = site->baseURL(),
                                                                    .spawn = test::inlineTasks(),
                                                                    .machineClock = &machineClock});
    // The hidden window that owns what the program puts on the clipboard.
    trayLoop = std::thread([this] { parts->tray.runWithoutTray(); });
    while (parts->tray.ownerWindow() == 0) std::this_thread::yield();
  }
  // When SetUp stopped early there is no thread to end. Otherwise the loop must end and be joined
  // here: the thread uses parts, and destroying a std::thread that is still joinable terminates
  // the program.
  void TearDown() override {
    if (!trayLoop.joinable()) return;
    sim.endTrayLoop();
    trayLoop.join();
  }

  // Unwraps an answer from the website's control side. An error is recorded as a test failure and
  // a null Json is returned, so the test carries on instead of reading a missing value.
  Json control(server::Answer a) {
    EXPECT_TRUE(a) << a.error().message;
    return a ? *a : Json();
  }
  // Reads the website's own record of the PC, not the agent's view of it. The tests link one PC,
  // so the first entry is the one meant; before linking the list may be empty and the result is a
  // null Json.
  Json device() {
    auto list = control(site->site().devices())["devices"];
    return list.empty() ? Json() : list[0];
  }
  // The id given at linking, so a test must link before it queues commands or changes the device.
  int64_t deviceID() { return store.getState().DeviceID; }
  // Queues commands for this PC, in order; their ids.
  std::vector<Json> queue(const std::vector<Json>& commands) {
    std::vector<Json> ids;
    // Takes a copy of the command, because the device id is added to it and the caller's list is
    // const.
    for (Json q : commands) {
      q["device_id"] = deviceID();
      ids.push_back(control(site->site().queueCommand(q))["id"]);
    }
    return ids;
  }
  // Refreshes now, as after the website refused the current access token.
  Result<std::string> refreshNow() {
    // AccessEnc holds the token in protected form. Unprotecting it and handing it in as the
    // refused token asks for a new one even though the stored expiry has not passed.
    return parts->api.accessToken(store.unprotect(store.getState().AccessEnc));
  }
  // Links by pairing code and takes the wake-up that linking posts, so that the
  // loop's waits show; true when there was one.
  bool pairAndLink() {
    auto code = control(site->site().pairCode({{"account", "demo@example.com"}}))["code"];
    auto linked = parts->linker.doLink(code.get<std::string>(), "Den PC");
    // EXPECT rather than ASSERT, since googletest's ASSERT macros return without a value and
    // cannot be used in a function that returns bool.
    EXPECT_TRUE(linked) << linked.error().text;
    // A zero timeout does not wait: it takes a wake-up that has already been posted, or reports
    // that there was none. Left in place, that wake-up would cut into the first wait a test wants
    // to measure.
    return parts->wake.waitKick(seconds(0));
  }
  // Runs one pass and returns the waits it added. The fake clock keeps its list for the whole
  // test, so the earlier entries are skipped: with three waits before and one of 5 s in this pass,
  // the result is {5 s}.
  std::vector<nanoseconds> passWaits() {
    size_t before = clock.slept().size();
    parts->agent.pass();
    auto all = clock.slept();
    return {all.begin() + before, all.end()};
  }
  // The notifications the person at the PC saw, in order.
  std::vector<test::Notice> shown() {
    std::vector<test::Notice> seen;
    for (const Json& e : pc->events("notification")) seen.push_back({e["title"], e["text"]});
    return seen;
  }
  Connection& conn() { return parts->conn; }

  std::unique_ptr<server::Server> site;
  test::FakeFiles files;
  test::FakeProtector protector;
  test::FakeCrypto crypto;
  test::FakeClock clock;
  // The state is saved under /cfg in the fake files, where a test can search what was written.
  StateStore store{{files, protector, crypto, clock, "/cfg"}};
  // The simulated PC the commands act on.
  std::shared_ptr<SimPc> pc = SimPc::fromJSON(Json::parse(R"({
      "machine": {"hibernate": true, "computerName": "TESTPC",
                  "registry": {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion": {
                      "ProductName": "Windows 10 Pro", "CurrentBuild": "22631"}}},
      "sound": {"outputs": [{"id": "spk", "name": "Speakers"}, {"id": "hp", "name": "Headphones"}],
                "default": "spk", "level": 0.5, "muted": false, "mic": {"level": 0.7}}})"));
  // The controls' and the simulated PC's own waits, apart from the agent's.
  test::MachineClock machineClock;
  // Shares pc with the fixture, so a test can set up the machine through pc->change and read what
  // the agent did through pc->events and pc->section.
  SimulatedPlatform sim{{.pc = pc, .clock = &machineClock}};
  // Created in SetUp, once the website's address is known. It is declared after the store, the
  // clocks and the platform it uses, so it is destroyed before them.
  std::unique_ptr<AgentParts> parts;
  std::thread trayLoop;
};

// Logging in and linking are separate steps: doLogin identifies the person by e-mail address or by
// short name, and doLink then links the PC to that account.
TEST_F(CoreServerTest, PasswordLoginThenApproval) {
  for (const char* login : {"demo@example.com", "demo"}) {
    auto user = parts->linker.doLogin(login, "demo-password");
    ASSERT_TRUE(user) << user.error().text;
    EXPECT_EQ((**user)["name"], "Demo User");
  }
  // With an empty pairing code the link rests on the login just made.
  ASSERT_TRUE(parts->linker.doLink("", "Den PC"));
  State s = store.getState();
  EXPECT_TRUE(s.Linked);
  // The last login used the short name "demo", yet the state holds the full address, so it comes
  // from the website and not from what was typed.
  EXPECT_EQ(s.UserEmail, "demo@example.com");
  EXPECT_GT(s.DeviceID, 0);
  Json d = device();
  EXPECT_EQ(d["name"], "Den PC");
  // The simulated registry says "Windows 10 Pro" with build 22631. Windows 11 keeps the old
  // product name there, so the build number decides: 22000 and above is Windows 11.
  EXPECT_EQ(d["os"], "Windows 11 Pro");
  EXPECT_EQ(d["linked"], true);
  EXPECT_EQ(d["device_uid"], s.DeviceUID);
}

TEST_F(CoreServerTest, LoginRefusals) {
  auto wrong = parts->linker.doLogin("demo", "nope");
  ASSERT_FALSE(wrong);
  // The website answered and said no, which is a different kind of error from not reaching it.
  EXPECT_EQ(wrong.error().kind, ErrorKind::api);
  auto pairing = parts->linker.doLogin("pairing@example.com", "demo-password");
  ASSERT_FALSE(pairing);
  // This account's password is not accepted for login; the code tells the caller to ask for a
  // pairing code instead.
  EXPECT_EQ(pairing.error().code, "use_pairing");
  auto badCode = parts->linker.doLink("ZZZZ-0000", "Den PC");
  ASSERT_FALSE(badCode);
  EXPECT_FALSE(store.getState().Linked);
}

TEST_F(CoreServerTest, PairingCodeLinkThenFirstHeartbeatAndPoll) {
  // The link wakes the loop, whose first pass sends a heartbeat and polls.
  EXPECT_TRUE(pairAndLink());
  // Linking by itself sets the connection to connected, before a pass has run.
  EXPECT_EQ(conn().getConn().conn, "connected");
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  Json d = device();
  // One heartbeat after one pass, so linking did not send one of its own.
  EXPECT_EQ(d["heartbeats"], 1);
  EXPECT_EQ(d["last_heartbeat"]["name"], "Den PC");
  EXPECT_EQ(d["last_heartbeat"]["status"]["app"]["version"], "1.1.0");
}

TEST_F(CoreServerTest, CommandsRunOnTheSimulatedPcAndAreAnswered) {
  pairAndLink();
  // Mixes commands that work with one the PC cannot do and one that does not exist, to show that a
  // refusal does not stop those queued behind it.
  const std::vector<Json> queued = {
      {{"command", "status.refresh"}},
      {{"command", "url.open"}, {"params", {{"url", "https://example.org:8443/a?b=c"}}}},
      {{"command", "open.settings"}, {"params", {{"page", "bluetooth"}}}},
      {{"command", "wifi.radio"}, {"params", {{"on", true}}}},  // not built yet
      {{"command", "display.off"}},
      {{"command", "no.such"}},
  };
  auto ids = queue(queued);
  // The pause before each status and the screen-off follow-up's own; no poll wait.
  for (auto w : passWaits()) EXPECT_TRUE(w == milliseconds(250) || w == milliseconds(800));
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    // Answers arrive in the order the commands were queued, which is why the checks below can go
    // by position.
    EXPECT_EQ(answers[i]["id"], ids[i]);
    EXPECT_TRUE(answers[i]["status"]["app"].is_object()) << i;
  }
  EXPECT_EQ(answers[0]["ok"], true);
  EXPECT_EQ(answers[0]["result"], Json::object());
  EXPECT_EQ(answers[1]["result"]["message"], "Link opened on the PC");
  EXPECT_EQ(answers[2]["result"]["message"], "Settings opened on the PC");
  // This PC's description has no "wifi" section. With an adapter present the same command is
  // carried out, as the wireless test below shows.
  EXPECT_EQ(answers[3]["error"], "This PC does not support that control");
  EXPECT_EQ(answers[4]["result"]["message"], "Screen turned off (moving the mouse turns it on)");
  EXPECT_EQ(answers[5]["error"], "This action is not allowed");

  auto opened = pc->events("opened");
  // The web link and the settings page both end up as something opened on the PC. The link keeps
  // its port and query, and the page name becomes an ms-settings address.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]["target"], "https://example.org:8443/a?b=c");
  EXPECT_EQ(opened[1]["target"], "ms-settings:bluetooth");
  EXPECT_EQ(pc->events("monitor_off").size(), 1u);  // the follow-up ran after the answer

  State s = store.getState();
  // A command that is not known is logged under its raw name, while a known one gets a readable
  // title.
  EXPECT_EQ(s.Log.back().Action, "no.such");
  // The link was second of six commands. Counting back from the end, no.such is 1, display.off 2,
  // wifi.radio 3, open.settings 4 and url.open 5, so each of these left one log entry.
  EXPECT_EQ(s.Log[s.Log.size() - 5].Action, "Open a web link");
  passWaits();
  EXPECT_EQ(device()["heartbeats"], 2);  // a fresh status after the commands
}

TEST_F(CoreServerTest, DesktopCommandsActOnTheSimulatedPc) {
  pairAndLink();
  // Gives the first recycle.empty something to remove; the second then finds the bin empty.
  pc->change("recycle", [](Json& bin) { bin = {{"items", 4}, {"size", 9000}}; });
  const std::vector<Json> queued = {
      {{"command", "media.key"}, {"params", {{"key", "next"}}}},
      {{"command", "theme.set"}, {"params", {{"mode", "dark"}}}},
      {{"command", "message.show"}, {"params", {{"text", "Dinner is ready"}}}},
      {{"command", "clipboard.set"}, {"params", {{"text", "a\r\nb\nc\r"}}}},
      {{"command", "recycle.empty"}},
      {{"command", "recycle.empty"}},  // already empty: still done
  };
  queue(queued);
  passWaits();
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 6u);
  const char* said[] = {"Next track",
                        "Windows is now in dark mode",
                        "Message shown on the PC",
                        "Text copied \u2014 press Ctrl+V on the PC to paste it",
                        "Recycle Bin emptied",
                        "Recycle Bin emptied"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(answers[i]["result"]["message"], said[i]) << i;

  auto keys = pc->events("key");
  // One key press is two events, down and then up. Without the second, Windows would take the key
  // as still held.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], (Json{{"kind", "key"}, {"vk", 176}, {"up", false}}));
  EXPECT_EQ(keys[1]["up"], true);
  // Hides the fixture's shown() within this test. These are message boxes, not notifications.
  auto shown = pc->events("message");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["text"], "Dinner is ready");
  EXPECT_EQ(shown[0]["flags"], 0x50040);
  auto clipboard = pc->events("clipboard");
  ASSERT_EQ(clipboard.size(), 1u);
  // Line ends are brought to the Windows form: the existing \r\n stays as it is, the lone \n
  // becomes \r\n, and the lone \r at the end is left alone.
  EXPECT_EQ(clipboard[0]["text"], "a\r\nb\r\nc\r");
  // Both commands were answered as done, but the bin was emptied once.
  EXPECT_EQ(pc->events("recycle_emptied").size(), 1u);
  // Comparing the whole list also checks that the theme change sent one broadcast and no more.
  EXPECT_EQ(pc->events("broadcast"),
            (std::vector<Json>{{{"kind", "broadcast"}, {"area", "ImmersiveColorSet"}}}));
}

TEST_F(CoreServerTest, SoundCommandsChangeTheSimulatedPcAndTheStatusReportsIt) {
  pairAndLink();
  // The order matters to the numbers below: the level starts at 50%, is set to 25 and stepped by
  // -5 to 20. The mute comes before the alarm, so the alarm has a muted volume to restore.
  const std::vector<Json> queued = {
      {{"command", "volume.set"}, {"params", {{"level", 25}}}},
      {{"command", "volume.step"}, {"params", {{"delta", -5}}}},
      {{"command", "audio.output"}, {"params", {{"id", "hp"}}}},
      {{"command", "mic.mute"}, {"params", {{"mute", true}}}},
      {{"command", "volume.mute"}, {"params", {{"mute", true}}}},
      {{"command", "pc.find"}, {"params", {{"seconds", 5}}}},
      {{"command", "audio.output"}, {"params", {{"id", "gone"}}}},
  };
  queue(queued);
  passWaits();
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 7u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(answers[i]["ok"], true) << answers[i].dump();
  // "gone" is not among the PC's outputs, and the refusal leaves the earlier switch to the
  // headphones in place.
  EXPECT_EQ(answers[6]["error"], "That sound device is not connected any more");

  // The alarm played for its five seconds and put the volume back, muted.
  auto played = pc->events("sound");
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0]["ms"], 5000);
  EXPECT_EQ(played[0]["bytes"], 44144);
  // The sixth answer belongs to pc.find, so its status shows the sound settings as the alarm left
  // them.
  Json volume = answers[5]["status"]["volume"];
  EXPECT_EQ(volume["level"], 20);
  EXPECT_EQ(volume["muted"], true);
  EXPECT_EQ(volume["output"], (Json{{"id", "hp"}, {"name", "Headphones"}}));
  EXPECT_EQ(volume["outputs"].size(), 2u);
  // The PC keeps levels from 0 to 1 and the status reports percent, so 0.7 becomes 70.
  EXPECT_EQ(answers[5]["status"]["mic"], (Json{{"present", true}, {"muted", true}, {"level", 70}}));
}

TEST_F(CoreServerTest, WirelessAndBrightnessCommandsRunOnTheSimulatedPc) {
  // The right password holds a space, quotes and the characters <, & and >, which have a meaning
  // in XML, the format of Windows Wi-Fi profiles. It must still reach the profile unchanged.
  const std::string secret = "s3cret <&> \"pass\"", wrong = "not-the-password";
  pc->change("wifi", [&](Json& w) {
    w = {{"adapter", "Wi-Fi"},
         {"networks",
          {{{"ssid", "Den"},
            {"signal", 70},
            {"auth", 7},
            {"cipher", 4},
            {"password", secret},
            {"looks", 3}}}}};
  });
  pc->change("bluetooth", [](Json& b) { b = {{"present", true}, {"on", true}}; });
  pc->change("screens", [](Json& s) { s = {{"panel", {{"level", 50}}}}; });
  pairAndLink();
  // The wrong password goes first, so the good attempt has to work after a failed one. The scan
  // follows the connection and therefore lists the network as connected and saved; the radio goes
  // off last because the others need it.
  const std::vector<Json> queued = {
      {{"command", "wifi.connect"}, {"params", {{"ssid", "Den"}, {"password", wrong}}}},
      {{"command", "wifi.connect"}, {"params", {{"ssid", "Den"}, {"password", secret}}}},
      {{"command", "wifi.scan"}},
      {{"command", "bluetooth.radio"}, {"params", {{"on", false}}}},
      {{"command", "brightness.set"}, {"params", {{"level", 30}}}},
      {{"command", "wifi.disconnect"}},
      {{"command", "wifi.radio"}, {"params", {{"on", false}}}},
  };
  queue(queued);
  passWaits();
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[0]["error"],
            "Could not connect \u2014 check the password and that the network is in range");
  EXPECT_EQ(answers[1]["result"]["message"], "Connected to Den");
  EXPECT_EQ(answers[2]["result"]["networks"], (Json{{{"ssid", "Den"},
                                                     {"signal", 70},
                                                     {"secure", true},
                                                     {"connected", true},
                                                     {"saved", true}}}));
  EXPECT_EQ(answers[3]["result"]["message"], "Bluetooth turned off");
  EXPECT_EQ(answers[4]["result"]["message"], "Brightness set to 30%");
  EXPECT_EQ(answers[5]["result"]["message"], "Wi-Fi disconnected");
  EXPECT_EQ(answers[6]["result"]["message"], "Wi-Fi turned off");
  EXPECT_EQ(pc->section("bluetooth")["on"], false);
  EXPECT_EQ(pc->section("screens")["panel"]["level"], 30);
  EXPECT_EQ(pc->section("wifi")["radio"], false);
  // The password reached the profile Windows keeps ...
  EXPECT_EQ(pc->section("wifi")["profiles"][0]["key"], secret);

  // ... and nothing else: not the answers, the activity log or any file, a
  // notification or what the simulated PC did.
  for (const std::string& pw : {secret, wrong}) {
    EXPECT_EQ(answers.dump().find(pw), std::string::npos);
    EXPECT_EQ(device().dump().find(pw), std::string::npos);
    for (const auto& [path, content] : files.files) EXPECT_EQ(content.find(pw), std::string::npos);
    for (const LogEntry& e : store.getState().Log) {
      EXPECT_EQ((e.Action + e.Detail).find(pw), std::string::npos) << e.Action;
    }
    for (const auto& n : shown()) EXPECT_EQ((n.title + n.text).find(pw), std::string::npos);
    for (const Json& e : pc->events()) EXPECT_EQ(e.dump().find(pw), std::string::npos) << e;
  }
  // Also shows that the commands were logged, so the search through the log had entries to look
  // at.
  EXPECT_EQ(store.getState().Log.back().Action, "Wi-Fi on / off");
}

TEST_F(CoreServerTest, PausedRemoteControlRefusesCommands) {
  pairAndLink();
  // Changes the setting straight in the store, after linking and before the pass that fetches the
  // command.
  store.withState([](State& s) { s.Settings.AllowRemote = false; });
  control(site->site().queueCommand(
      {{"device_id", deviceID()}, {"command", "url.open"}, {"params", {{"url", "https://a.b/"}}}}));
  parts->agent.pass();
  EXPECT_EQ(conn().getConn().conn, "paused");
  // A paused PC still fetches the command and answers it with a refusal, so the website is not
  // left waiting.
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["ok"], false);
  EXPECT_EQ(answers[0]["error"], "Remote control is paused on this PC");
  EXPECT_TRUE(pc->events("opened").empty());
}

TEST_F(CoreServerTest, PowerCommandAsksFirstWhenConfirmationIsOn) {
  pairAndLink();
  store.withState([](State& s) { s.Settings.ConfirmPower = true; });
  // The simulated dialogs take these answers in order: No to the first sleep request, Yes to the
  // second.
  pc->change("dialogs", [](Json& d) { d["answers"] = {false, true}; });
  for (int i = 0; i < 2; ++i) {
    control(site->site().queueCommand({{"device_id", deviceID()}, {"command", "power.sleep"}}));
  }
  control(site->site().queueCommand({{"device_id", deviceID()}, {"command", "power.cancel"}}));
  parts->agent.pass();
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["error"], "Declined on the PC");
  EXPECT_EQ(answers[1]["result"]["message"], "The PC is going to sleep");
  auto asked = pc->events("dialog");
  ASSERT_EQ(asked.size(), 2u);  // power.cancel never asks
  EXPECT_EQ(asked[0]["title"], "Voskari");
  EXPECT_EQ(asked[0]["text"],
            "Sleep was requested from the website (account: Demo User).\n\nAllow it now?\n\n"
            "(No answer in 60 seconds = No)");
  EXPECT_EQ(asked[0]["timeout_ms"], 60000);
  // Two requests, one sleep: the declined one did not reach the PC's power control.
  EXPECT_EQ(pc->events("sleep").size(), 1u);
}

TEST_F(CoreServerTest, LogoutUnlinksOnTheWebsite) {
  pairAndLink();
  parts->linker.doUnlink();
  EXPECT_FALSE(store.getState().Linked);
  EXPECT_EQ(device()["linked"], false);
  // The log still names the account, although the PC is no longer linked by then.
  EXPECT_EQ(store.getState().Log.back().Detail, "Demo User");
}

TEST_F(CoreServerTest, ExpiredTokensAreRefreshedOnceAndTheCallRepeated) {
  pairAndLink();
  // Expires the tokens on the website's side. The agent's stored expiry is still ahead, so it
  // sends the old token, is refused, refreshes and repeats the call.
  control(site->site().changeDevice({{"device_id", deviceID()}, {"expire_tokens", true}}));
  auto r = parts->api.authCall("heartbeat.php", Json{{"status", Json::object()}});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(store.getState().Linked);
  // The refused attempt was not counted; the repeated one was.
  EXPECT_EQ(device()["heartbeats"], 1);
  // The old refresh token was spent: a refresh with the stored (new) one works.
  ASSERT_TRUE(refreshNow());
  EXPECT_TRUE(store.getState().Linked);
}

TEST_F(CoreServerTest, SecondUnauthorisedAnswerUnlinks) {
  pairAndLink();
  // Every token from now on is born expired: the refresh cannot cure the 401.
  control(site->site().changeDevice(
      {{"device_id", deviceID()}, {"token_lifetime", 0}, {"expire_tokens", true}}));
  // The call is refused, the refresh succeeds, and the repeated call is refused again. The agent
  // then gives up and unlinks instead of refreshing in a loop.
  auto r = parts->api.authCall("heartbeat.php", Json{{"status", Json::object()}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  State s = store.getState();
  EXPECT_FALSE(s.Linked);
  EXPECT_EQ(s.Log.back().Detail,
            "Please log in again to keep controlling this PC from the website.");
  EXPECT_EQ(device()["heartbeats"], 0);
}

TEST_F(CoreServerTest, OurOwnExpiryRefreshesBeforeCalling) {
  pairAndLink();
  // The new lifetime applies to tokens issued from here on, hence the refresh that follows.
  control(site->site().changeDevice({{"device_id", deviceID()}, {"token_lifetime", 60}}));
  ASSERT_TRUE(refreshNow());  // a token with the short lifetime
  std::string first = store.getState().AccessEnc;
  // The agent renews a token 30 seconds early: 60 - 30 = 30, so 31 seconds is just past the mark.
  // The website does not run on this clock, so the renewal comes from the agent's own check and
  // not from a refusal.
  clock.advance(seconds(31));  // past lifetime minus 30 seconds
  ASSERT_TRUE(parts->api.authCall("get_commands.php"));
  EXPECT_NE(store.getState().AccessEnc, first);
}

TEST_F(CoreServerTest, RevokedPcIsUnlinkedAndToldOnce) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceID()}, {"revoke", true}}));
  EXPECT_TRUE(passWaits().empty());  // unlinked: the next pass starts at once
  const std::string msg = "This PC was unlinked from your account on the website.";
  State s = store.getState();
  EXPECT_FALSE(s.Linked);
  // The name outlives the link.
  EXPECT_EQ(s.UserName, "Demo User");
  EXPECT_EQ(s.Log.back().Action, "Signed out");
  EXPECT_EQ(s.Log.back().Detail, msg);
  auto seen = shown();
  ASSERT_EQ(seen.size(), 2u);  // "This PC is linked", then this
  EXPECT_EQ(seen[1], (test::Notice{"Voskari", msg}));
  EXPECT_EQ(conn().getConn().conn, "signed_out");
  EXPECT_EQ(conn().getConn().msg, msg);
  // Another pass while signed out must not repeat the notification, so the count stays at two.
  passWaits();
  EXPECT_EQ(shown().size(), 2u);
}

TEST_F(CoreServerTest, RefreshRefusedUnlinks) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceID()}, {"revoke", true}}));
  // Here the refresh itself is refused. There is no further token to try, so the PC is unlinked
  // straight from the refresh.
  auto r = refreshNow();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  EXPECT_FALSE(store.getState().Linked);
  EXPECT_EQ(store.getState().Log.back().Action, "Signed out");
}

TEST_F(CoreServerTest, TwoCallersNeedingARefreshSpendOneRefreshToken) {
  pairAndLink();
  clock.advance(hours(2));  // our stored expiry has passed
  // One slot per thread, read after the joins, so the threads need no lock for their results.
  bool ok[4] = {};
  std::vector<std::thread> threads;
  // Four callers find the same expired token. One refresh has to serve them, with the others going
  // on to use the new token.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] { ok[i] = parts->api.authCall("get_commands.php").has_value(); });
  }
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
  EXPECT_TRUE(store.getState().Linked);  // a spent refresh token would have unlinked
}

TEST_F(CoreServerTest, BackOffWhileTheWebsiteFailsAndResetAfterAGoodPoll) {
  pairAndLink();
  parts->agent.pass();  // the first heartbeat
  control(site->site().setFault({{"endpoint", "get_commands.php"}, {"mode", "500"}, {"count", 3}}));
  std::vector<nanoseconds> waits;
  for (int i = 0; i < 3; ++i) {
    auto w = passWaits();
    waits.insert(waits.end(), w.begin(), w.end());
  }
  // Each failure in a row adds five seconds to the wait.
  EXPECT_EQ(waits, (std::vector<nanoseconds>{seconds(5), seconds(10), seconds(15)}));
  EXPECT_EQ(conn().getConn().conn, "offline");
  EXPECT_EQ(conn().getConn().msg, "Unexpected answer from the website (HTTP 500)");
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});  // a good poll
  EXPECT_EQ(conn().getConn().conn, "connected");
  control(site->site().setFault({{"endpoint", "get_commands.php"}, {"mode", "garbage"}}));
  // Without the reset by the good poll this fourth failure would not start at 5 seconds again.
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});  // back to the first step
  // Server errors and unreadable answers count as a connection problem and do not cost the PC its
  // link.
  EXPECT_TRUE(store.getState().Linked);
}

TEST_F(CoreServerTest, HangUpWithoutAnswerIsATransportFailure) {
  pairAndLink();
  // One: the request is not sent again on a fresh connection when the reused one dies.
  control(site->site().setFault({{"endpoint", "heartbeat.php"}, {"mode", "drop"}, {"count", 1}}));
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  EXPECT_EQ(conn().getConn().conn, "offline");
  EXPECT_EQ(conn().getConn().msg, kCannotReach);
  EXPECT_EQ(device()["heartbeats"], 0);
  // The heartbeat that failed is still due, so the next pass sends it.
  passWaits();
  EXPECT_EQ(device()["heartbeats"], 1);
  EXPECT_EQ(conn().getConn().conn, "connected");
}

TEST_F(CoreServerTest, ACommandAnswerGoesOutAtMostThreeTimes) {
  // The website takes each answer and hangs up without replying, the first time
  // on the connection kept alive since the poll. Every request that arrives uses
  // up one drop, so an answer gets through only if a fourth request is sent.
  struct Case {
    const char* name;
    // How many requests in a row the website hangs up on.
    int drops;
    bool answered;
  } cases[] = {
      {"the third attempt gets through", 2, true},
      {"three attempts, all dropped", 3, false},
      {"one drop, then the second attempt", 1, true},
  };
  pairAndLink();
  parts->agent.pass();  // heartbeat and poll: the connection is open and idle
  // The website keeps the answers of earlier cases, so this is a running total: 1, 1 and 2 after
  // the three cases.
  size_t answers = 0;
  for (const auto& c : cases) {
    control(site->site().queueCommand({{"device_id", deviceID()}, {"command", "status.refresh"}}));
    control(site->site().setFault(
        {{"endpoint", "command_response.php"}, {"mode", "drop"}, {"count", c.drops}}));
    parts->agent.pass();
    // The command leaves the queue when it is handed out, even if its answer is lost, so it is not
    // run a second time.
    ASSERT_EQ(device()["queued"], 0) << c.name;  // handed out and run
    answers += c.answered;
    EXPECT_EQ(control(site->site().responses(deviceID()))["responses"].size(), answers) << c.name;
    // Clears drops that were not used up, so they cannot spill into the next case.
    control(site->site().setFault({{"endpoint", "command_response.php"}, {"mode", "none"}}));
  }
}

TEST_F(CoreServerTest, FastModeForNinetySeconds) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceID()}, {"fast", true}}));
  parts->agent.pass();
  // The website stops asking for fast mode, so the short waits that follow come from the agent's
  // own memory of it.
  control(site->site().changeDevice({{"device_id", deviceID()}, {"fast", false}}));
  nanoseconds total{0};
  while (total < seconds(120)) {
    auto w = passWaits();
    ASSERT_EQ(w.size(), 1u);
    // The pass above already waited 2 of the 90 seconds, which leaves 88. The waits are 2 s while
    // total runs from 0 to 86, and 5 s from 88 on; the loop ends at 123.
    EXPECT_EQ(w[0], total < seconds(88) ? seconds(2) : seconds(5)) << total.count();
    total += w[0];
  }
}

TEST_F(CoreServerTest, PausedWhileRemoteControlIsOff) {
  pairAndLink();
  store.withState([](State& s) { s.Settings.AllowRemote = false; });
  parts->agent.pass();
  EXPECT_EQ(conn().getConn().conn, "paused");
  // Heartbeats go on while paused, and their status tells the website that remote control is off.
  EXPECT_EQ(device()["last_heartbeat"]["status"]["app"]["remote"], false);
}

TEST_F(CoreServerTest, OfflineWhenNothingListens) {
  pairAndLink();
  // From here on device() and the other control calls cannot be used, because they go through
  // site.
  site.reset();  // the website goes away, kept-alive connections too
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  EXPECT_EQ(conn().getConn().conn, "offline");
  EXPECT_EQ(conn().getConn().msg, kCannotReach);
  // An unreachable website is no reason to sign out; the link is kept for when it returns.
  EXPECT_TRUE(store.getState().Linked);
}

}  // namespace
}  // namespace vsk
