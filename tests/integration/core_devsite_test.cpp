// The agent's core against the reference website over real HTTP on 127.0.0.1:
// linking, heartbeats and polls, the token rules and the loop's timings. The
// agent's waits run on a fake clock.
#include <gtest/gtest.h>

#include <thread>

#include "controls/alarm.h"
#include "controls/apps.h"
#include "controls/audio.h"
#include "controls/brightness.h"
#include "controls/clipboard.h"
#include "controls/desktop_actions.h"
#include "controls/network.h"
#include "controls/power.h"
#include "controls/radios.h"
#include "controls/wifi.h"
#include "core/agent.h"
#include "core/link.h"
#include "core/remote.h"
#include "desktop/dialogs.h"
#include "devsite/devsite.h"
#include "os/posix/posix.h"
#include "os/sim/apps.h"
#include "os/sim/audio.h"
#include "os/sim/brightness.h"
#include "os/sim/clipboard.h"
#include "os/sim/desktop_actions.h"
#include "os/sim/dialogs.h"
#include "os/sim/network.h"
#include "os/sim/power.h"
#include "os/sim/power_control.h"
#include "os/sim/programs.h"
#include "os/sim/radios.h"
#include "os/sim/registry.h"
#include "os/sim/shell.h"
#include "os/sim/wifi.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;

// The name differs from the "Den PC" the tests link with, so a heartbeat that carried this one
// instead of the chosen name would show.
class NoName final : public SystemPort {
 public:
  std::string computerName() override { return "TESTPC"; }
};

// The snapshot's sound keys, from the simulated PC.
class SoundStatus final : public StatusSource {
 public:
  // Asks the live Audio object on each call, so a status built after a sound command carries that
  // command's effect.
  explicit SoundStatus(Audio& audio) : audio_(audio) {}
  Json ctlStatus() override {
    return Json{{"volume", audio_.volumeStatus()}, {"mic", audio_.micStatus()}};
  }
  // Empty here: the dispatcher in these tests takes what the PC offers from the fixture's `caps`
  // instead.
  std::vector<std::string> caps() override { return {}; }
  std::string osName() override { return "Windows 11 Pro"; }
  Json powerStatus() override { return Json{{"pending", nullptr}}; }

 private:
  Audio& audio_;
};

// Wires the real agent, API client, linker and dispatcher to a website started for the test and to
// a simulated PC. A test queues commands on the site and runs a pass; the agent hands what it
// polled to `remote`, which runs it through the dispatcher and sends the answer back. The test
// then reads the answers from the site, the effects from `pc` and the record from `store`.
class CoreDevsiteTest : public ::testing::Test {
 protected:
  // The order matters: the client needs the address of the running site, the agent's parts need
  // the client, and loading the store comes last. The store begins with what the fake files hold,
  // so a test that wants a link has to make it itself.
  void SetUp() override {
    auto d = devsite::Devsite::start({});
    ASSERT_TRUE(d) << d.error().text;
    site = std::move(*d);
    api = std::make_unique<ApiClient>(ApiDeps{web, store, clock, notices, conn, site->baseURL()});
    makeAgent();
    store.loadState();
  }
  // `remote` keeps a reference to the dispatcher, so that one is made first. `remote` and `agent`
  // need each other: both lambdas go through `this` and look up the pointer when called, so
  // neither may be called before this method has finished.
  void makeAgent() {
    dispatcher = std::make_unique<Dispatcher>(DispatcherDeps{
        store, caps, areas, plan, desktop, power, clock,
        [this](const std::string& title, const std::string& text, std::chrono::seconds timeout) {
          return askUser(dialogs, title, text, timeout);
        },
        test::inlineTasks()});
    remote = std::make_unique<RemoteRunner>(RemoteDeps{*api, store, *dispatcher, notices, clock,
                                                       [this] { return agent->statusPayload(); },
                                                       test::inlineTasks()});
    agent = std::make_unique<Agent>(
        AgentDeps{*api, store, clock, conn, wake, status, system, [this](const Json& cmd) {
                    // Noted before it runs, so a command that is refused is listed as well.
                    ran.push_back(cmd);
                    remote->runRemote(cmd);
                  }});
    linker = std::make_unique<Linker>(LinkerDeps{*api, store, clock, notices, conn, wake,
                                                 [] { return std::string("Windows 11 Pro"); },
                                                 test::inlineTasks()});
  }

  // A gtest ASSERT needs a void function, so a failed call is reported with EXPECT and an empty
  // Json is returned to the caller.
  Json control(devsite::Answer a) {
    EXPECT_TRUE(a) << a.error().message;
    return a ? *a : Json();
  }
  // The tests link a single PC, so the first device is the one meant; null when the account has
  // none.
  Json device() {
    auto list = control(site->site().devices())["devices"];
    return list.empty() ? Json() : list[0];
  }
  int64_t deviceID() { return store.getState().DeviceID; }
  // Refreshes now, as after the website refused the current access token.
  Result<std::string> refreshNow() {
    return api->accessToken(store.unprotect(store.getState().AccessEnc));
  }
  // Links by pairing code and takes the wake-up that linking posts, so that the
  // loop's waits show; true when there was one.
  bool pairAndLink() {
    auto code = control(site->site().pairCode({{"account", "demo@example.com"}}))["code"];
    auto linked = linker->doLink(code.get<std::string>(), "Den PC");
    EXPECT_TRUE(linked) << linked.error().text;
    return wake.waitKick(seconds(0));
  }
  // Runs one pass and returns the waits it asked of the fake clock, cut from the clock's full
  // history by the count taken beforehand. An empty result means the pass asked for no wait.
  std::vector<nanoseconds> passWaits() {
    size_t before = clock.slept().size();
    agent->pass();
    auto all = clock.slept();
    return {all.begin() + before, all.end()};
  }

  // Members are built in this order and destroyed in reverse. Those below hold references to those
  // above, so moving one up past something it uses would hand out a reference to an object not yet
  // built. The agent's parts stand last and so go first, while the site outlives them all.
  std::unique_ptr<devsite::Devsite> site;
  test::FakeFiles files;
  test::FakeProtector protector;
  test::FakeCrypto crypto;
  test::FakeClock clock;
  StateStore store{{files, protector, crypto, clock, "/cfg"}};
  test::RecordedNotices notices;
  Connection conn{clock, notices};
  WakeQueue wake{clock};
  PosixEnv env;
  CurlWeb web{env};
  NoName system;
  // Held by pointer because its address is known only after the site has started in SetUp.
  std::unique_ptr<ApiClient> api;
  // The simulated PC the commands act on.
  std::shared_ptr<SimPc> pc = SimPc::fromJSON(Json::parse(R"({
      "machine": {"hibernate": true},
      "sound": {"outputs": [{"id": "spk", "name": "Speakers"}, {"id": "hp", "name": "Headphones"}],
                "default": "spk", "level": 0.5, "muted": false, "mic": {"level": 0.7}}})"));
  PosixShell realDesktop;
  SimShell desktop{realDesktop, pc};
  SimPower power{pc};
  SimDialogs dialogs{pc};
  SimCom com;
  SystemClock comClock;  // COM work runs on real threads
  ComWorkers workers{com, comClock};
  SimAudio simAudio{pc};
  Audio audio{simAudio, workers};
  SimSound sound{pc, clock};
  Alarm alarm{{audio, sound, notices, clock, test::inlineTasks(), "hollisfen.com"}};
  SimClipboard simClipboard{pc};
  Clipboard clipboard{simClipboard, clock, [] { return uintptr_t{1}; }};
  SimDesktopActions simActions{pc};
  SimRegistry registry{pc};
  DesktopActions actions{simActions, registry, dialogs};
  SimPowerControl simPowerControl{pc};
  SimBattery simBattery{pc};
  SimPrograms simPrograms{pc, clock};
  SimNetwork simNetwork{pc};
  SimApps simApps{pc};
  Power pcPower{
      {simPowerControl, simBattery, simPrograms, env, [] { return false; }, "hollisfen.com"}};
  Network network{{simNetwork, simPrograms, env, store}};
  Apps apps{simApps};
  SimWmi simWmi{pc};
  SimDdc simDdc{pc};
  Brightness brightness{simWmi, simDdc, workers};
  SimRadios simRadios{pc};
  Radios radios{simRadios, workers, clock};
  SimWlan simWlan{pc};
  Wifi wifi{simWlan, radios, clock};
  Areas areas{.audio = &audio,
              .alarm = &alarm,
              .clipboard = &clipboard,
              .desktop = &actions,
              .power = &pcPower,
              .ethernet = &network,
              .apps = &apps,
              .brightness = &brightness,
              .wifi = &wifi,
              .bluetooth = &radios};
  SoundStatus status{audio};
  PendingShutdown plan{clock};
  // Neither "wifi_radio", "wifi", "bluetooth" nor "brightness" is offered by default, so commands
  // that need them are refused until a test adds the names.
  std::vector<std::string> offered{"volume", "open",    "power",     "display_off", "find",
                                   "url",    "mic",     "audio_out", "hibernate",   "media",
                                   "theme",  "message", "clipboard", "recycle"};
  // Reads the vector when asked instead of holding a copy, which is why a test can extend
  // `offered` after the fixture is built. Do so before the first pass.
  Caps caps{clock, [this] { return offered; }};
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<RemoteRunner> remote;
  std::unique_ptr<Agent> agent;
  std::unique_ptr<Linker> linker;
  // The commands in the order the agent handed them over; the tests match their ids with the
  // answers on the site.
  std::vector<Json> ran;
};

// Both forms of the login are tried, the e-mail address and the short name. Linking then goes
// without a pairing code, on the strength of the login just made.
TEST_F(CoreDevsiteTest, PasswordLoginThenApproval) {
  for (const char* login : {"demo@example.com", "demo"}) {
    auto user = linker->doLogin(login, "demo-password");
    ASSERT_TRUE(user) << user.error().text;
    EXPECT_EQ((**user)["name"], "Demo User");
  }
  // The empty code is what separates this way of linking from pairAndLink, which passes one made
  // by the site.
  ASSERT_TRUE(linker->doLink("", "Den PC"));
  State s = store.getState();
  EXPECT_TRUE(s.Linked);
  EXPECT_EQ(s.UserEmail, "demo@example.com");
  EXPECT_GT(s.DeviceID, 0);
  Json d = device();
  EXPECT_EQ(d["name"], "Den PC");
  EXPECT_EQ(d["os"], "Windows 11 Pro");
  EXPECT_EQ(d["linked"], true);
  EXPECT_EQ(d["device_uid"], s.DeviceUID);
}

// Three refusals that callers tell apart: a wrong password is an error of kind api, an account
// that has to pair carries its own code, and an unknown pairing code must leave the PC unlinked.
TEST_F(CoreDevsiteTest, LoginRefusals) {
  auto wrong = linker->doLogin("demo", "nope");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, ErrorKind::api);
  auto pairing = linker->doLogin("pairing@example.com", "demo-password");
  ASSERT_FALSE(pairing);
  EXPECT_EQ(pairing.error().code, "use_pairing");
  auto badCode = linker->doLink("ZZZZ-0000", "Den PC");
  ASSERT_FALSE(badCode);
  EXPECT_FALSE(store.getState().Linked);
}

TEST_F(CoreDevsiteTest, PairingCodeLinkThenFirstHeartbeatAndPoll) {
  // The link wakes the loop, whose first pass sends a heartbeat and polls.
  EXPECT_TRUE(pairAndLink());
  EXPECT_EQ(conn.getConn().conn, "connected");
  // A single wait of 5 seconds is the normal pause after a poll that went well.
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  Json d = device();
  // Exactly one: linking by itself sends no heartbeat that the site counts.
  EXPECT_EQ(d["heartbeats"], 1);
  EXPECT_EQ(d["last_heartbeat"]["name"], "Den PC");
  // The version is spelled out, so this line has to change together with the version the agent
  // reports.
  EXPECT_EQ(d["last_heartbeat"]["status"]["app"]["version"], "1.1.0");
}

TEST_F(CoreDevsiteTest, CommandsRunOnTheSimulatedPcAndAreAnswered) {
  pairAndLink();
  const Json queued[] = {
      {{"command", "status.refresh"}},
      {{"command", "url.open"}, {"params", {{"url", "https://example.org:8443/a?b=c"}}}},
      {{"command", "open.settings"}, {"params", {{"page", "bluetooth"}}}},
      {{"command", "wifi.radio"}, {"params", {{"on", true}}}},  // not built yet
      {{"command", "display.off"}},
      {{"command", "no.such"}},
  };
  // Taken by value because the device id is added to each command, and the id exists only once the
  // PC is linked.
  for (Json q : queued) {
    q["device_id"] = deviceID();
    control(site->site().queueCommand(q));
  }
  // The pause before each status and the screen-off follow-up's own; no poll wait.
  for (auto w : passWaits()) EXPECT_TRUE(w == milliseconds(250) || w == milliseconds(800));
  // All six were fetched and run within a single pass.
  ASSERT_EQ(ran.size(), 6u);
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    // Equal ids at equal positions show that the answers arrive in the order the commands ran.
    EXPECT_EQ(answers[i]["id"], ran[i]["id"]);
    EXPECT_TRUE(answers[i]["status"]["app"].is_object()) << i;
  }
  EXPECT_EQ(answers[0]["ok"], true);
  EXPECT_EQ(answers[0]["result"], Json::object());
  EXPECT_EQ(answers[1]["result"]["message"], "Link opened on the PC");
  EXPECT_EQ(answers[2]["result"]["message"], "Settings opened on the PC");
  // A known command whose feature is not offered gets this text; a command nobody knows gets the
  // other one, checked two lines further down.
  EXPECT_EQ(answers[3]["error"], "This PC does not support that control");
  EXPECT_EQ(answers[4]["result"]["message"], "Screen turned off (moving the mouse turns it on)");
  EXPECT_EQ(answers[5]["error"], "This action is not allowed");

  auto opened = pc->events("opened");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]["target"], "https://example.org:8443/a?b=c");
  EXPECT_EQ(opened[1]["target"], "ms-settings:bluetooth");
  EXPECT_EQ(pc->events("monitor_off").size(), 1u);  // the follow-up ran after the answer

  State s = store.getState();
  EXPECT_EQ(s.Log.back().Action, "no.such");
  // Counted from the end, the rows are no.such, display.off, wifi.radio, open.settings and
  // url.open, so the fifth from last is the web link. This holds only if refused commands get a
  // row too.
  EXPECT_EQ(s.Log[s.Log.size() - 5].Action, "Open a web link");
  passWaits();
  // The first pass sent one heartbeat. The second pass sends another although the clock has barely
  // moved, because commands ran in between.
  EXPECT_EQ(device()["heartbeats"], 2);  // a fresh status after the commands
}

TEST_F(CoreDevsiteTest, DesktopCommandsActOnTheSimulatedPc) {
  pairAndLink();
  // The bin must hold something, or the first of the two emptying commands would have nothing to
  // do and leave no event.
  pc->change("recycle", [](Json& bin) { bin = {{"items", 4}, {"size", 9000}}; });
  const Json queued[] = {
      {{"command", "media.key"}, {"params", {{"key", "next"}}}},
      {{"command", "theme.set"}, {"params", {{"mode", "dark"}}}},
      {{"command", "message.show"}, {"params", {{"text", "Dinner is ready"}}}},
      {{"command", "clipboard.set"}, {"params", {{"text", "a\r\nb\nc\r"}}}},
      {{"command", "recycle.empty"}},
      {{"command", "recycle.empty"}},  // already empty: still done
  };
  for (Json q : queued) {
    q["device_id"] = deviceID();
    control(site->site().queueCommand(q));
  }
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
  // One press of a media key is two events, down and then up.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], (Json{{"kind", "key"}, {"vk", 176}, {"up", false}}));
  EXPECT_EQ(keys[1]["up"], true);
  auto shown = pc->events("message");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["text"], "Dinner is ready");
  EXPECT_EQ(shown[0]["flags"], 0x50040);
  auto clipboard = pc->events("clipboard");
  ASSERT_EQ(clipboard.size(), 1u);
  // A lone \n becomes \r\n, an existing \r\n is not doubled, and the lone \r at the end stays as
  // it is.
  EXPECT_EQ(clipboard[0]["text"], "a\r\nb\r\nc\r");
  // Both commands were answered with success, yet the bin was emptied once: the second found it
  // empty and did nothing.
  EXPECT_EQ(pc->events("recycle_emptied").size(), 1u);
  // Comparing the whole list shows that the theme change sent this broadcast and no further one.
  EXPECT_EQ(pc->events("broadcast"),
            (std::vector<Json>{{{"kind", "broadcast"}, {"area", "ImmersiveColorSet"}}}));
}

// The commands build on each other in one pass, so their order is part of the test: the level is
// set and then stepped, the output switched, and both mutes are in place before the alarm has to
// override and restore them.
TEST_F(CoreDevsiteTest, SoundCommandsChangeTheSimulatedPcAndTheStatusReportsIt) {
  pairAndLink();
  const Json queued[] = {
      {{"command", "volume.set"}, {"params", {{"level", 25}}}},
      {{"command", "volume.step"}, {"params", {{"delta", -5}}}},
      {{"command", "audio.output"}, {"params", {{"id", "hp"}}}},
      {{"command", "mic.mute"}, {"params", {{"mute", true}}}},
      {{"command", "volume.mute"}, {"params", {{"mute", true}}}},
      {{"command", "pc.find"}, {"params", {{"seconds", 5}}}},
      {{"command", "audio.output"}, {"params", {{"id", "gone"}}}},
  };
  for (Json q : queued) {
    q["device_id"] = deviceID();
    control(site->site().queueCommand(q));
  }
  passWaits();
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 7u);
  // The first six succeed; the seventh names an output the simulated PC does not have and is
  // checked by its error.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(answers[i]["ok"], true) << answers[i].dump();
  EXPECT_EQ(answers[6]["error"], "That sound device is not connected any more");

  // The alarm played for its five seconds and put the volume back, muted.
  auto played = pc->events("sound");
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0]["ms"], 5000);
  EXPECT_EQ(played[0]["bytes"], 44144);
  // Answer 5 belongs to pc.find, so its status was taken after the alarm had ended. The level is
  // 25 from volume.set less 5 from volume.step, which gives 20, and the mute set just before the
  // alarm is back.
  Json volume = answers[5]["status"]["volume"];
  EXPECT_EQ(volume["level"], 20);
  EXPECT_EQ(volume["muted"], true);
  EXPECT_EQ(volume["output"], (Json{{"id", "hp"}, {"name", "Headphones"}}));
  EXPECT_EQ(volume["outputs"].size(), 2u);
  // The simulated PC keeps levels as fractions and the status reports percent: 0.7 becomes 70.
  // Muting leaves the level alone.
  EXPECT_EQ(answers[5]["status"]["mic"], (Json{{"present", true}, {"muted", true}, {"level", 70}}));
}

TEST_F(CoreDevsiteTest, WirelessAndBrightnessCommandsRunOnTheSimulatedPc) {
  // The right password holds angle brackets, an ampersand and quotes, characters that need
  // escaping in markup, so it arrives unchanged only if it is escaped and read back properly.
  const std::string secret = "s3cret <&> \"pass\"", wrong = "not-the-password";
  // Added before linking and before the first pass; without these names the commands below would
  // be refused as unsupported.
  offered.insert(offered.end(), {"wifi", "wifi_radio", "bluetooth", "brightness"});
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
  // The order carries the test: the wrong password comes before anything is connected, the scan
  // runs while connected, and the radio goes off last because the other Wi-Fi commands need it on.
  const Json queued[] = {
      {{"command", "wifi.connect"}, {"params", {{"ssid", "Den"}, {"password", wrong}}}},
      {{"command", "wifi.connect"}, {"params", {{"ssid", "Den"}, {"password", secret}}}},
      {{"command", "wifi.scan"}},
      {{"command", "bluetooth.radio"}, {"params", {{"on", false}}}},
      {{"command", "brightness.set"}, {"params", {{"level", 30}}}},
      {{"command", "wifi.disconnect"}},
      {{"command", "wifi.radio"}, {"params", {{"on", false}}}},
  };
  for (Json q : queued) {
    q["device_id"] = deviceID();
    control(site->site().queueCommand(q));
  }
  passWaits();
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[0]["error"],
            "Could not connect \u2014 check the password and that the network is in range");
  EXPECT_EQ(answers[1]["result"]["message"], "Connected to Den");
  // Connected and saved are both true because the scan follows the successful connect; the
  // simulated network itself was set up with neither.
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
    for (const auto& n : notices.shown()) EXPECT_EQ((n.title + n.text).find(pw), std::string::npos);
    for (const Json& e : pc->events()) EXPECT_EQ(e.dump().find(pw), std::string::npos) << e;
  }
  // The radio command was queued last, so its row closes the log.
  EXPECT_EQ(store.getState().Log.back().Action, "Wi-Fi on / off");
}

// Pausing does not stop the loop: the command is still fetched and answered, but with a refusal,
// so the website learns why nothing happened.
TEST_F(CoreDevsiteTest, PausedRemoteControlRefusesCommands) {
  pairAndLink();
  store.withState([](State& s) { s.Settings.AllowRemote = false; });
  control(site->site().queueCommand(
      {{"device_id", deviceID()}, {"command", "url.open"}, {"params", {{"url", "https://a.b/"}}}}));
  agent->pass();
  EXPECT_EQ(conn.getConn().conn, "paused");
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["ok"], false);
  EXPECT_EQ(answers[0]["error"], "Remote control is paused on this PC");
  // The refusal has to come before the action, not merely replace its answer.
  EXPECT_TRUE(pc->events("opened").empty());
}

TEST_F(CoreDevsiteTest, PowerCommandAsksFirstWhenConfirmationIsOn) {
  pairAndLink();
  store.withState([](State& s) { s.Settings.ConfirmPower = true; });
  // The dialog answers are used up in order: the first request to sleep is declined, the second
  // allowed.
  pc->change("dialogs", [](Json& d) { d["answers"] = {false, true}; });
  for (int i = 0; i < 2; ++i) {
    control(site->site().queueCommand({{"device_id", deviceID()}, {"command", "power.sleep"}}));
  }
  control(site->site().queueCommand({{"device_id", deviceID()}, {"command", "power.cancel"}}));
  agent->pass();
  auto answers = control(site->site().responses(deviceID()))["responses"];
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["error"], "Declined on the PC");
  EXPECT_EQ(answers[1]["result"]["message"], "The PC is going to sleep");
  auto asked = pc->events("dialog");
  // Three commands ran but two dialogs appeared.
  ASSERT_EQ(asked.size(), 2u);  // power.cancel never asks
  EXPECT_EQ(asked[0]["title"], "Voskari");
  EXPECT_EQ(asked[0]["text"],
            "Sleep was requested from the website (account: Demo User).\n\nAllow it now?\n\n"
            "(No answer in 60 seconds = No)");
  // 60 seconds in milliseconds; it has to agree with the time named in the dialog's text.
  EXPECT_EQ(asked[0]["timeout_ms"], 60000);
  // Of the two requests only the allowed one reached the simulated PC.
  EXPECT_EQ(pc->events("sleep").size(), 1u);
}

// Logging out has to take effect on both sides, in the stored record and on the website. The row
// in the log still names the account that was left.
TEST_F(CoreDevsiteTest, LogoutUnlinksOnTheWebsite) {
  pairAndLink();
  linker->doUnlink();
  EXPECT_FALSE(store.getState().Linked);
  EXPECT_EQ(device()["linked"], false);
  EXPECT_EQ(store.getState().Log.back().Detail, "Demo User");
}

TEST_F(CoreDevsiteTest, ExpiredTokensAreRefreshedOnceAndTheCallRepeated) {
  pairAndLink();
  // Tokens expire on the website alone. The agent's stored expiry still lies ahead, so it sends
  // the call with the old token and learns of the expiry from the refusal.
  control(site->site().changeDevice({{"device_id", deviceID()}, {"expire_tokens", true}}));
  auto r = api->authCall("heartbeat.php", Json{{"status", Json::object()}});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(store.getState().Linked);
  // The refused attempt is not counted; only the repeated call with the new token is.
  EXPECT_EQ(device()["heartbeats"], 1);
  // The old refresh token was spent: a refresh with the stored (new) one works.
  ASSERT_TRUE(refreshNow());
  EXPECT_TRUE(store.getState().Linked);
}

TEST_F(CoreDevsiteTest, SecondUnauthorisedAnswerUnlinks) {
  pairAndLink();
  // Every token from now on is born expired: the refresh cannot cure the 401.
  control(site->site().changeDevice(
      {{"device_id", deviceID()}, {"token_lifetime", 0}, {"expire_tokens", true}}));
  // The first 401 leads to a refresh, the repeated call gets a second 401, and there it ends: the
  // PC is unlinked instead of refreshing without end.
  auto r = api->authCall("heartbeat.php", Json{{"status", Json::object()}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  State s = store.getState();
  EXPECT_FALSE(s.Linked);
  EXPECT_EQ(s.Log.back().Detail,
            "Please log in again to keep controlling this PC from the website.");
  // Neither attempt was accepted as a heartbeat.
  EXPECT_EQ(device()["heartbeats"], 0);
}

TEST_F(CoreDevsiteTest, OurOwnExpiryRefreshesBeforeCalling) {
  pairAndLink();
  // The new lifetime applies to tokens issued from now on, hence the refresh that follows.
  control(site->site().changeDevice({{"device_id", deviceID()}, {"token_lifetime", 60}}));
  ASSERT_TRUE(refreshNow());  // a token with the short lifetime
  std::string first = store.getState().AccessEnc;
  // A lifetime of 60 seconds is stored as an expiry 30 seconds ahead, and 31 seconds take the
  // agent just past it. The site was not given this clock, so its own view of the token does not
  // move: the refresh comes from the agent's side.
  clock.advance(seconds(31));  // past lifetime minus 30 seconds
  ASSERT_TRUE(api->authCall("get_commands.php"));
  // A different stored token shows that a refresh took place before the call.
  EXPECT_NE(store.getState().AccessEnc, first);
}

TEST_F(CoreDevsiteTest, RevokedPcIsUnlinkedAndToldOnce) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceID()}, {"revoke", true}}));
  EXPECT_TRUE(passWaits().empty());  // unlinked: the next pass starts at once
  const std::string msg = "This PC was unlinked from your account on the website.";
  State s = store.getState();
  EXPECT_FALSE(s.Linked);
  // Unlinking through clearLink leaves the name in the record.
  EXPECT_EQ(s.UserName, "Demo User");
  EXPECT_EQ(s.Log.back().Action, "Signed out");
  EXPECT_EQ(s.Log.back().Detail, msg);
  auto shown = notices.shown();
  ASSERT_EQ(shown.size(), 2u);  // "This PC is linked", then this
  EXPECT_EQ(shown[1], (test::Notice{"Voskari", msg}));
  EXPECT_EQ(conn.getConn().conn, "signed_out");
  EXPECT_EQ(conn.getConn().msg, msg);
  // A further pass while unlinked must not repeat the notice, so the count stays at two.
  passWaits();
  EXPECT_EQ(notices.shown().size(), 2u);
}

// The same revocation as in the test before, but met while refreshing a token instead of during a
// pass; it has to end in the same unlinked state.
TEST_F(CoreDevsiteTest, RefreshRefusedUnlinks) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceID()}, {"revoke", true}}));
  auto r = refreshNow();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::unlinked));
  EXPECT_FALSE(store.getState().Linked);
  EXPECT_EQ(store.getState().Log.back().Action, "Signed out");
}

// Four threads find the token expired at the same moment. A refresh token works once, so the first
// to refresh must make the others wait and then use the token it obtained.
TEST_F(CoreDevsiteTest, TwoCallersNeedingARefreshSpendOneRefreshToken) {
  pairAndLink();
  clock.advance(hours(2));  // our stored expiry has passed
  // Each thread writes its own element and the array is read after the joins, so no lock is
  // needed. The gtest checks stay on the main thread.
  bool ok[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] { ok[i] = api->authCall("get_commands.php").has_value(); });
  }
  for (auto& t : threads) t.join();
  for (bool b : ok) EXPECT_TRUE(b);
  EXPECT_TRUE(store.getState().Linked);  // a spent refresh token would have unlinked
}

TEST_F(CoreDevsiteTest, BackOffWhileTheWebsiteFailsAndResetAfterAGoodPoll) {
  pairAndLink();
  // Run before the fault is set, so that the connection is up and the first heartbeat is out of
  // the way when the failures start.
  agent->pass();  // the first heartbeat
  // The count of 3 covers exactly the three passes below; the fourth poll gets a proper answer
  // again.
  control(site->site().setFault({{"endpoint", "get_commands.php"}, {"mode", "500"}, {"count", 3}}));
  std::vector<nanoseconds> waits;
  for (int i = 0; i < 3; ++i) {
    auto w = passWaits();
    waits.insert(waits.end(), w.begin(), w.end());
  }
  // Each failure in a row adds 5 seconds to the wait.
  EXPECT_EQ(waits, (std::vector<nanoseconds>{seconds(5), seconds(10), seconds(15)}));
  EXPECT_EQ(conn.getConn().conn, "offline");
  EXPECT_EQ(conn.getConn().msg, "Unexpected answer from the website (HTTP 500)");
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});  // a good poll
  EXPECT_EQ(conn.getConn().conn, "connected");
  control(site->site().setFault({{"endpoint", "get_commands.php"}, {"mode", "garbage"}}));
  // Without the reset by the good poll, this fourth failure would have waited longer than 5
  // seconds.
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});  // back to the first step
  // Failing answers from the website, however many, are no reason to unlink.
  EXPECT_TRUE(store.getState().Linked);
}

TEST_F(CoreDevsiteTest, HangUpWithoutAnswerIsATransportFailure) {
  pairAndLink();
  // One: the request is not sent again on a fresh connection when the reused one dies.
  control(site->site().setFault({{"endpoint", "heartbeat.php"}, {"mode", "drop"}, {"count", 1}}));
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  EXPECT_EQ(conn.getConn().conn, "offline");
  EXPECT_EQ(conn.getConn().msg, kCannotReach);
  // The single drop was used up by the first request, so a repeat on a new connection would have
  // got through and made this 1.
  EXPECT_EQ(device()["heartbeats"], 0);
  // The next pass sends the heartbeat again, since the failed one does not count as sent.
  passWaits();
  EXPECT_EQ(device()["heartbeats"], 1);
  EXPECT_EQ(conn.getConn().conn, "connected");
}

// Checks the limit from both sides: with two drops the third attempt still delivers the answer,
// with three drops nothing arrives and no fourth attempt follows.
TEST_F(CoreDevsiteTest, ACommandAnswerGoesOutAtMostThreeTimes) {
  // The website takes each answer and hangs up without replying, the first time
  // on the connection kept alive since the poll. Every request that arrives uses
  // up one drop, so an answer gets through only if a fourth request is sent.
  struct Case {
    const char* name;
    int drops;
    bool answered;
  } cases[] = {
      {"the third attempt gets through", 2, true},
      {"three attempts, all dropped", 3, false},
      {"one drop, then the second attempt", 1, true},
  };
  pairAndLink();
  agent->pass();  // heartbeat and poll: the connection is open and idle
  size_t answers = 0;
  for (const auto& c : cases) {
    control(site->site().queueCommand({{"device_id", deviceID()}, {"command", "status.refresh"}}));
    control(site->site().setFault(
        {{"endpoint", "command_response.php"}, {"mode", "drop"}, {"count", c.drops}}));
    // Cleared so that the check below sees this case's command alone. It also shows that the
    // command whose answer was lost in the case before is not run again.
    ran.clear();
    agent->pass();
    ASSERT_EQ(ran.size(), 1u) << c.name;
    // The bool counts as 0 or 1, and the site keeps the answers of earlier cases: the expected
    // totals are 1, 1 and 2.
    answers += c.answered;
    EXPECT_EQ(control(site->site().responses(deviceID()))["responses"].size(), answers) << c.name;
    // Ends the fault, so that no drop is carried over into the next case.
    control(site->site().setFault({{"endpoint", "command_response.php"}, {"mode", "none"}}));
  }
}

TEST_F(CoreDevsiteTest, FastModeForNinetySeconds) {
  pairAndLink();
  control(site->site().changeDevice({{"device_id", deviceID()}, {"fast", true}}));
  // This pass learns of fast mode from the website and starts the ninety seconds.
  agent->pass();
  // Turned off on the site at once, so what keeps the loop fast from here on is the agent's own
  // ninety seconds.
  control(site->site().changeDevice({{"device_id", deviceID()}, {"fast", false}}));
  nanoseconds total{0};
  while (total < seconds(120)) {
    auto w = passWaits();
    ASSERT_EQ(w.size(), 1u);
    // The pass above already waited 2 of the 90 seconds outside `total`, which leaves 88: 44 waits
    // of 2 seconds, then 5 seconds each until `total` passes 120.
    EXPECT_EQ(w[0], total < seconds(88) ? seconds(2) : seconds(5)) << total.count();
    total += w[0];
  }
}

TEST_F(CoreDevsiteTest, PausedWhileRemoteControlIsOff) {
  pairAndLink();
  store.withState([](State& s) { s.Settings.AllowRemote = false; });
  agent->pass();
  EXPECT_EQ(conn.getConn().conn, "paused");
  // Heartbeats go on while paused and tell the website that remote control is off.
  EXPECT_EQ(device()["last_heartbeat"]["status"]["app"]["remote"], false);
}

TEST_F(CoreDevsiteTest, OfflineWhenNothingListens) {
  pairAndLink();
  site.reset();  // the website goes away, kept-alive connections too
  EXPECT_EQ(passWaits(), std::vector<nanoseconds>{seconds(5)});
  EXPECT_EQ(conn.getConn().conn, "offline");
  EXPECT_EQ(conn.getConn().msg, kCannotReach);
  // An unreachable website is not a refusal: the link stays, so the agent can carry on once the
  // site is back.
  EXPECT_TRUE(store.getState().Linked);
}

}  // namespace
}  // namespace vsk
