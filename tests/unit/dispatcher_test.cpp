// execute: its order of checks and every branch of the catalogue, over fake
// controls that record what ran.
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include "commands/labels.h"
#include "os/sim/power.h"
#include "os/sim/shell.h"
#include "unit/every_area.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;

// Records each call as text; fails the control named in failWith.
class FakeControls final : public test::EveryArea {
 public:
  std::vector<std::string> calls;
  // Compared with the beginning of the recorded text, so "shutdown" fails "shutdown 30" but leaves
  // "cancelShutdown" alone.
  std::string failing;  // the control that fails, with "windows said no"

  // The call is recorded before it may fail, so a test can see that a failing control was reached.
  // Every control below goes through here, which keeps recording and failing the same for all.
  Result<void> r(const std::string& call) {
    calls.push_back(call);
    // Every string starts with the empty string, so without the second condition all controls
    // would fail by default.
    if (call.starts_with(failing) && !failing.empty()) return fail("windows said no");
    return {};
  }
  Result<void> ctlVolumeSet(int l) override { return r("volumeSet " + std::to_string(l)); }
  Result<void> ctlVolumeStep(int d) override { return r("volumeStep " + std::to_string(d)); }
  Result<void> ctlVolumeMute(bool m) override {
    return r(std::string("volumeMute ") + (m ? "1" : "0"));
  }
  Result<void> ctlAudioOutput(const std::string& id) override { return r("audioOutput " + id); }
  Result<void> ctlBrightnessSet(int l, int m) override {
    // Level first, then monitor; a command without a monitor arrives as -1.
    return r("brightnessSet " + std::to_string(l) + " " + std::to_string(m));
  }
  Result<Json> ctlWifiScan() override {
    // A failure recorded as a result without data has to be passed on as one of this control's own
    // type.
    if (auto e = r("wifiScan"); !e) return fail(e.error());
    return Json::array({{{"ssid", "Home"}}});
  }
  Result<void> ctlWifiConnect(const std::string& s, const std::string& p) override {
    // The brackets make an empty password visible as [] and show exactly where a cut one ends.
    return r("wifiConnect " + s + " [" + p + "]");
  }
  Result<void> ctlWifiDisconnect() override { return r("wifiDisconnect"); }
  Result<void> ctlWifiRadio(bool on) override {
    return r(std::string("wifiRadio ") + (on ? "1" : "0"));
  }
  Result<void> ctlEthernetSet(const std::string& a, bool on) override {
    return r("ethernetSet " + a + (on ? " 1" : " 0"));
  }
  Result<void> ctlBluetoothRadio(bool on) override {
    return r(std::string("bluetooth ") + (on ? "1" : "0"));
  }
  Result<void> ctlDisplayTimeout(int ac, int dc) override {
    return r("displayTimeout " + std::to_string(ac) + " " + std::to_string(dc));
  }
  Result<Json> ctlApps() override {
    if (auto e = r("apps"); !e) return fail(e.error());
    return Json::array();
  }
  Result<Json> ctlBatteryHealth() override {
    if (auto e = r("batteryHealth"); !e) return fail(e.error());
    // This control brings its own message, which the dispatcher passes on with the data.
    return Json{{"wear", 12}, {"message", "Battery at 88%"}};
  }
  Result<void> ctlLock() override { return r("lock"); }
  Result<void> ctlShutdown(int d, bool restart) override {
    // A restart is the same control with a flag, so it shares the prefix "shutdown" and fails
    // together with it.
    return r("shutdown " + std::to_string(d) + (restart ? " restart" : ""));
  }
  Result<void> ctlCancelShutdown() override { return r("cancelShutdown"); }
  Result<void> ctlMediaKey(const std::string& k) override { return r("mediaKey " + k); }
  Result<void> ctlMicMute(bool m) override { return r(std::string("micMute ") + (m ? "1" : "0")); }
  Result<void> ctlTheme(bool dark) override {
    return r(std::string("theme ") + (dark ? "dark" : "light"));
  }
  Result<void> ctlFind(int s) override { return r("find " + std::to_string(s)); }
  void ctlMessage(const std::string& t, const std::string& x) override {
    (void)r("message " + t + ": " + x);
  }
  Result<void> ctlClipboard(const std::string& t) override { return r("clipboard " + t); }
  Result<std::string> ctlCloseApp(int pid) override {
    if (auto e = r("closeApp " + std::to_string(pid)); !e) return fail(e.error());
    // The name comes from the control and not from the command, which only knows the process
    // number; it ends up in "Asked Notepad to close".
    return std::string("Notepad");
  }
  Result<void> ctlEmptyRecycle() override { return r("emptyRecycle"); }
};

class DispatcherTest : public ::testing::Test, protected test::StoreFixture {
 protected:
  // Holds every name the commands in these tests need except "status", which Caps adds itself.
  std::vector<std::string> capList{"volume",   "audio_out", "brightness", "wifi", "wifi_radio",
                                   "ethernet", "bluetooth", "timeout",    "apps", "battery",
                                   "open",     "hibernate", "media",      "mic",  "display_off",
                                   "theme",    "find",      "message",    "url",  "clipboard",
                                   "recycle",  "power"};
  // Reads capList when it probes, not when it is built. A test that changes the list must also
  // move the clock past the five minutes, or the kept list stays in use.
  Caps caps{clock, [this] { return capList; }};
  FakeControls controls;
  PendingShutdown plan{clock};
  // The simulated shell and power below both act on this one PC, so a test finds everything they
  // did among its events.
  std::shared_ptr<SimPc> pc = SimPc::fromJSON(Json::object());
  test::FakeShellForSim realDesktop;
  SimShell desktop{realDesktop, pc};
  SimPower power{pc};
  std::vector<std::string> asked;
  // The answer to each question on the PC. It starts as a refusal, so a test that wants a power
  // action allowed has to say so.
  bool answer = false;
  // The question function records title, text and seconds in one string. An empty asked therefore
  // proves that no question was put.
  Dispatcher dispatcher{{store, caps, areasOf(controls), plan, desktop, power, clock,
                         [this](const std::string& title, const std::string& text, seconds t) {
                           asked.push_back(title + "|" + text + "|" + std::to_string(t.count()));
                           return answer;
                         },
                         test::inlineTasks()}};

  void SetUp() override {
    // The name appears in the question about power actions and in the title of a shown message.
    store.withState([](State& s) { s.UserName = "Demo User"; });
  }
  // By default a command comes from the PC itself, where no confirmation is asked, so the
  // parameter and control tests are not held up by a question.
  Result<Outcome> run(const std::string& c, const Json& p = Json::object(),
                      const std::string& source = kFromThisPC) {
    return dispatcher.execute(source, c, p);
  }
};

// The order is fixed: catalogue, capability, confirmation, parameters, control. Each step below
// sends a command that would fail at a later check too, so the sentence that comes back shows
// which check was first.
TEST_F(DispatcherTest, OrderOfChecks) {
  // Not in the catalogue, before anything else.
  EXPECT_EQ(run("volume.explode").error().text, "this action is not allowed");
  // An empty command is simply not in the catalogue and needs no case of its own.
  EXPECT_EQ(run("").error().text, "this action is not allowed");
  // A missing capability, before any parameter is read.
  capList = {"power"};
  // An hour is well past the five minutes the list is kept; without it the full list from before
  // would still answer.
  clock.advance(hours(1));  // the next call probes again
  EXPECT_EQ(run("battery.health", {{"junk", 1}}).error().text,
            "this PC does not support that control");
  // The level is missing here as well, but the missing capability is what gets reported.
  EXPECT_EQ(run("volume.set").error().text, "this PC does not support that control");
  // status is always there.
  EXPECT_EQ(run("status.refresh")->result, Json::object());
  // The confirmation comes before the parameters: a refused delay is never read.
  store.withState([](State& s) { s.Settings.ConfirmPower = true; });
  // "soon" is no number and would be refused as a delay. The error is "declined" instead, because
  // the question was asked, and answered No, before the delay was looked at.
  EXPECT_TRUE(
      run("power.restart", {{"delay", "soon"}}, kFromWebsite).error().is(ErrorKind::declined));
  // None of the refusals above may have reached a control.
  EXPECT_TRUE(controls.calls.empty());
}

TEST_F(DispatcherTest, PowerActionsFromTheWebsiteAskFirstWhenWanted) {
  struct Case {
    std::string command, source;
    // The setting that turns the question on. It matters only for commands from the website.
    bool confirm;
    bool asks;
  };
  // A question needs three things at once: the website as source, the setting switched on, and an
  // action that suspends or ends the session. Locking, cancelling and turning the display off
  // never ask, since none of them can lose work.
  const Case cases[] = {
      {"power.sleep", kFromWebsite, true, true},    {"power.hibernate", kFromWebsite, true, true},
      {"power.shutdown", kFromWebsite, true, true}, {"power.restart", kFromWebsite, true, true},
      {"power.lock", kFromWebsite, true, false},    {"power.cancel", kFromWebsite, true, false},
      {"power.shutdown", kFromThisPC, true, false}, {"power.shutdown", kFromWebsite, false, false},
      {"display.off", kFromWebsite, true, false},
  };
  for (const auto& c : cases) {
    asked.clear();
    store.withState([&](State& s) { s.Settings.ConfirmPower = c.confirm; });
    // Allowed in every row, so a row succeeds whether or not it asks and only the number of
    // questions differs.
    answer = true;
    EXPECT_TRUE(run(c.command, Json::object(), c.source)) << c.command;
    EXPECT_EQ(asked.size(), c.asks ? 1u : 0u) << c.command << " from " << c.source;
  }
  asked.clear();
  store.withState([](State& s) { s.Settings.ConfirmPower = true; });
  answer = false;
  // The allowed rows above did reach the controls, so the record is emptied before checking that a
  // refusal does not.
  controls.calls.clear();
  auto declined = run("power.shutdown", Json::object(), kFromWebsite);
  ASSERT_FALSE(declined);
  EXPECT_TRUE(declined.error().is(ErrorKind::declined));
  EXPECT_TRUE(controls.calls.empty());
  // The box gets the account's name, so the person at the PC can see who is asking, and 60 seconds
  // to answer.
  EXPECT_EQ(
      asked[0],
      "Voskari|Shut down was requested from the website (account: Demo User).\n\nAllow it now?|60");
}

TEST_F(DispatcherTest, EveryBranchChecksItsParametersAndCallsItsControl) {
  struct Case {
    std::string command;
    Json params;
    // Checked in full, so it proves the values after rounding, cutting and defaults, not just that
    // the control ran.
    std::string call;     // "" when no control may run
    std::string message;  // the result's message, or the error when call is ""
  };
  // Two bytes for each character, so a limit that counted bytes would refuse this text. With one
  // more character it is 5001 long and must be refused.
  const std::string big5000 = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "\xC3\xA9";  // 5000 characters, 10000 bytes
    return s;
  }();
  // Many rows sit at the edge of a rule. A 64-character password is cut to 63 and a 40-character
  // network name to 32, but a message of 301 characters is refused, not shortened. An omitted dc
  // takes the value of ac, an omitted delay is 30 and omitted seconds are 15. "lightish" is cut to
  // five characters and so passes as "light", while "Dark" fails because case counts. The process
  // number 2147483648 is one more than an int can hold.
  const Case cases[] = {
      {"volume.set", {{"level", 40}}, "volumeSet 40", "Volume set to 40%"},
      {"volume.set", {{"level", 100.4}}, "volumeSet 100", "Volume set to 100%"},
      {"volume.set", {{"level", 100.5}}, "", "level must be between 0 and 100"},
      {"volume.set", Json::object(), "", "missing value \"level\""},
      {"volume.step", {{"delta", -50}}, "volumeStep -50", ""},
      {"volume.step", {{"delta", 51}}, "", "delta must be between -50 and 50"},
      {"volume.mute", {{"mute", true}}, "volumeMute 1", "Sound muted"},
      {"volume.mute", {{"mute", false}}, "volumeMute 0", "Sound unmuted"},
      {"volume.mute", {{"mute", "true"}}, "", "missing value \"mute\""},
      {"audio.output",
       {{"id", "{0.0.0}.{abc}"}},
       "audioOutput {0.0.0}.{abc}",
       "Sound output changed"},
      {"audio.output", {{"id", 5}}, "", "choose an audio device"},
      {"brightness.set", {{"level", 70}}, "brightnessSet 70 -1", "Brightness set to 70%"},
      {"brightness.set",
       {{"level", 70}, {"monitor", 2}},
       "brightnessSet 70 2",
       "Brightness set to 70%"},
      {"brightness.set", {{"level", 70}, {"monitor", 17}}, "", "monitor must be between -1 and 16"},
      {"wifi.scan", Json::object(), "wifiScan", ""},
      {"wifi.connect",
       {{"ssid", "Home"}, {"password", "12345678"}},
       "wifiConnect Home [12345678]",
       "Connected to Home"},
      {"wifi.connect", {{"ssid", "Home"}}, "wifiConnect Home []", "Connected to Home"},
      {"wifi.connect",
       {{"ssid", "Home"}, {"password", "1234567"}},
       "",
       "Wi-Fi passwords have at least 8 characters"},
      {"wifi.connect", {{"password", "12345678"}}, "", "choose a Wi-Fi network"},
      {"wifi.connect",
       {{"ssid", "Home"}, {"password", std::string(64, 'p')}},
       "wifiConnect Home [" + std::string(63, 'p') + "]",
       "Connected to Home"},
      {"wifi.connect",
       {{"ssid", std::string(40, 'n')}},
       "wifiConnect " + std::string(32, 'n') + " []",
       "Connected to " + std::string(32, 'n')},
      {"wifi.disconnect", Json::object(), "wifiDisconnect", "Wi-Fi disconnected"},
      {"wifi.radio", {{"on", false}}, "wifiRadio 0", "Wi-Fi turned off"},
      {"ethernet.set",
       {{"adapter", "Ethernet 2"}, {"on", true}},
       "ethernetSet Ethernet 2 1",
       "Ethernet 2 turned on"},
      {"ethernet.set", {{"adapter", "Ethernet"}}, "", "choose a network adapter"},
      {"ethernet.set", {{"on", true}}, "", "choose a network adapter"},
      {"bluetooth.radio", {{"on", true}}, "bluetooth 1", "Bluetooth turned on"},
      {"display.timeout", {{"ac", 10}}, "displayTimeout 10 10", "Screen timeout changed"},
      {"display.timeout", {{"ac", 10}, {"dc", 0}}, "displayTimeout 10 0", "Screen timeout changed"},
      {"display.timeout", {{"dc", 5}}, "", "missing value \"ac\""},
      {"display.timeout", {{"ac", 301}}, "", "ac must be between 0 and 300"},
      {"apps.list", Json::object(), "apps", ""},
      {"battery.health", Json::object(), "batteryHealth", "Battery at 88%"},
      {"power.lock", Json::object(), "lock", "PC locked"},
      {"power.shutdown", Json::object(), "shutdown 30", "The PC will shut down in 30 seconds"},
      {"power.shutdown", {{"delay", 0}}, "shutdown 0", "The PC is shutting down"},
      {"power.shutdown", {{"delay", 90}}, "shutdown 90", "The PC will shut down in 1 minute"},
      {"power.restart",
       {{"delay", 150}},
       "shutdown 150 restart",
       "The PC will restart in 2 minutes"},
      {"power.restart",
       {{"delay", 3600}},
       "shutdown 3600 restart",
       "The PC will restart in 1 hour"},
      {"power.restart", {{"delay", 0}}, "shutdown 0 restart", "The PC is restarting"},
      {"power.restart", {{"delay", 3601}}, "", "delay must be between 0 and 3600"},
      {"power.cancel", Json::object(), "cancelShutdown", "Shutdown cancelled"},
      {"media.key", {{"key", "next"}}, "mediaKey next", "Next track"},
      {"media.key", {{"key", "prev"}}, "mediaKey prev", "Previous track"},
      {"media.key", {{"key", "volup"}}, "", "unknown media key"},
      {"mic.mute", {{"mute", false}}, "micMute 0", "Microphone on"},
      {"theme.set", {{"mode", "dark"}}, "theme dark", "Windows is now in dark mode"},
      {"theme.set", {{"mode", "lightish"}}, "theme light", "Windows is now in light mode"},
      {"theme.set", {{"mode", "Dark"}}, "", "choose dark or light"},
      {"pc.find", Json::object(), "find 15", "Playing a loud sound on the PC for 15 seconds"},
      {"pc.find", {{"seconds", 4}}, "", "seconds must be between 5 and 60"},
      {"message.show",
       {{"text", "  Dinner!  "}},
       "message Message from Demo User (hollisfen.com): Dinner!",
       "Message shown on the PC"},
      {"message.show",
       {{"text", std::string(300, 'x')}},
       "message Message from Demo User (hollisfen.com): " + std::string(300, 'x'),
       "Message shown on the PC"},
      {"message.show",
       {{"text", std::string(301, 'x')}},
       "",
       "write a message of up to 300 characters"},
      {"message.show", {{"text", "   "}}, "", "write a message of up to 300 characters"},
      {"clipboard.set",
       {{"text", big5000}},
       "clipboard " + big5000,
       "Text copied \u2014 press Ctrl+V on the PC to paste it"},
      {"clipboard.set", {{"text", big5000 + "x"}}, "", "text must be 1 to 5000 characters"},
      {"clipboard.set", {{"text", ""}}, "", "text must be 1 to 5000 characters"},
      {"app.close", {{"pid", 4242}}, "closeApp 4242", "Asked Notepad to close"},
      {"app.close", {{"pid", 0}}, "", "pid must be between 1 and 2147483647"},
      {"app.close", {{"pid", 2147483648.0}}, "", "pid must be between 1 and 2147483647"},
      {"recycle.empty", Json::object(), "emptyRecycle", "Recycle Bin emptied"},
      {"url.open",
       {{"url", "file:///etc/passwd"}},
       "",
       "only normal http/https web addresses can be opened"},
      {"open.settings", {{"page", "nowhere"}}, "", "unknown settings page"},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so the comparison below sees only this command's calls.
    controls.calls.clear();
    auto r = run(c.command, c.params);
    // Names the row in a failure; cut short because the clipboard rows hold thousands of
    // characters.
    std::string what = c.command + " " + c.params.dump().substr(0, 80);
    if (c.call.empty()) {
      ASSERT_FALSE(r) << what;
      EXPECT_EQ(r.error().text, c.message) << what;
      // Parameters are checked before the control is touched, so a refused command must leave no
      // trace, not even half of its work.
      EXPECT_TRUE(controls.calls.empty()) << what;
    } else {
      ASSERT_TRUE(r) << what << ": " << r.error().text;
      // The whole list is compared, so a second call or a call to another control fails the row
      // too.
      EXPECT_EQ(controls.calls, std::vector<std::string>{c.call}) << what;
      // Rows without a message are those that have none to give, such as a volume step or a list;
      // the next test looks at their results.
      if (!c.message.empty()) {
        EXPECT_EQ(r->result["message"], c.message) << what;
      }
    }
  }
}

TEST_F(DispatcherTest, ResultsWithData) {
  // A bare array from the control is put under a name, "networks" or "apps", so that every result
  // is an object.
  EXPECT_EQ(run("wifi.scan")->result, (Json{{"networks", {{{"ssid", "Home"}}}}}));
  EXPECT_EQ(run("apps.list")->result, (Json{{"apps", Json::array()}}));
  // Already an object, so it goes out as the control made it.
  EXPECT_EQ(run("battery.health")->result, (Json{{"message", "Battery at 88%"}, {"wear", 12}}));
  // A step has no message, because the command does not know the volume it ended at.
  EXPECT_EQ(run("volume.step", {{"delta", 5}})->result, Json::object());
}

TEST_F(DispatcherTest, AControlsFailureIsTheCommandsError) {
  // The control's own sentence must come out unchanged, both from a control that returns nothing
  // and, further down, from one that returns a name.
  controls.failing = "volumeSet";
  EXPECT_EQ(run("volume.set", {{"level", 10}}).error().text, "windows said no");
  controls.failing = "closeApp";
  EXPECT_EQ(run("app.close", {{"pid", 5}}).error().text, "windows said no");
}

TEST_F(DispatcherTest, OpeningGoesToTheShell) {
  // The page is a short name looked up in a list, not text for the address: "home" becomes the
  // bare "ms-settings:" and "power" becomes "ms-settings:powersleep".
  ASSERT_TRUE(run("open.settings", {{"page", "home"}}));
  ASSERT_TRUE(run("open.settings", {{"page", "power"}}));
  ASSERT_TRUE(run("open.taskmgr"));
  ASSERT_TRUE(run("url.open", {{"url", "https://example.org:8443/x"}}));
  std::vector<std::string> targets;
  // Events come in the order they happened, so one comparison checks the four targets and their
  // order.
  for (auto& e : pc->events("opened")) {
    EXPECT_EQ(e["verb"], "open");
    EXPECT_EQ(e["show"], 1);
    targets.push_back(e["target"]);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"ms-settings:", "ms-settings:powersleep",
                                               "taskmgr.exe", "https://example.org:8443/x"}));
}

// These three commands would cut the PC or its screen off at once. So execute only returns the act
// as a follow-up, and the caller can send the answer before running it.
TEST_F(DispatcherTest, FollowUpsWaitThenAct) {
  struct Case {
    std::string command, event;
    milliseconds wait;
  };
  const Case cases[] = {{"power.sleep", "sleep", milliseconds(1500)},
                        {"power.hibernate", "hibernate", milliseconds(1500)},
                        {"display.off", "monitor_off", milliseconds(800)}};
  for (const auto& c : cases) {
    auto r = run(c.command);
    // Both parts are needed: success alone would not show that there is something left to run.
    ASSERT_TRUE(r && r->followUp) << c.command;
    EXPECT_TRUE(pc->events(c.event).empty()) << "acted before the answer: " << c.command;
    // The fake clock keeps every wait since the test began, so the count is taken just before and
    // compared just after.
    auto before = clock.slept().size();
    r->followUp();
    EXPECT_EQ(clock.slept().size(), before + 1);
    // The wait belongs to the follow-up, not to execute: 1500 ms before sleep or hibernation and
    // 800 ms before the display goes off.
    EXPECT_EQ(clock.slept().back(), c.wait);
    EXPECT_EQ(pc->events(c.event).size(), 1u) << c.command;
  }
  // Locking is done by its control right away and leaves nothing for later.
  EXPECT_FALSE(run("power.lock")->followUp);
}

TEST_F(DispatcherTest, PlannedShutdownIsPendingUntilTwoMinutesAfterItsTime) {
  // Without a plan there is no "at" and "pending" is null.
  EXPECT_EQ(plan.powerStatus(), (Json{{"pending", nullptr}}));
  controls.failing = "shutdown";
  ASSERT_FALSE(run("power.shutdown"));
  EXPECT_EQ(plan.powerStatus()["pending"], nullptr);  // only a successful plan counts
  controls.failing.clear();
  ASSERT_TRUE(run("power.restart", {{"delay", 30}}));
  // The planned time is given in wall-clock seconds: now plus the delay of 30.
  auto at = duration_cast<seconds>(clock.now().time_since_epoch()).count() + 30;
  EXPECT_EQ(plan.powerStatus(), (Json{{"at", at}, {"pending", "restart"}}));
  clock.stepWall(-hours(1));  // the two minutes are counted on the steady clock
  // 150 is the delay of 30 plus the two minutes, and at that very second the plan still stands.
  // One second later it is gone, which covers a shutdown that never came.
  clock.advance(seconds(150));
  EXPECT_EQ(plan.powerStatus()["pending"], "restart");
  clock.advance(seconds(1));
  EXPECT_EQ(plan.powerStatus(), (Json{{"pending", nullptr}}));

  // Ten minutes ahead, so the plan cannot run out by itself and only the cancel can have emptied
  // it.
  ASSERT_TRUE(run("power.shutdown", {{"delay", 600}}));
  controls.failing = "cancelShutdown";
  EXPECT_FALSE(run("power.cancel"));
  EXPECT_EQ(plan.powerStatus()["pending"], nullptr);  // emptied even though Windows refused
}

TEST_F(DispatcherTest, MessageTitleNamesTheAccount) {
  // Without a name the title says "your account", so it never has a gap where the name would be.
  store.withState([](State& s) { s.UserName.clear(); });
  ASSERT_TRUE(run("message.show", {{"text", "Hi"}}));
  EXPECT_EQ(controls.calls.back(), "message Message from your account (hollisfen.com): Hi");
}

TEST_F(DispatcherTest, ControlsNotBuiltYetSaySo) {
  // Areas{} has no control in it at all, while the capability list still offers them; the
  // dispatcher has to check that a control is there before calling it.
  Dispatcher d{{store, caps, Areas{}, plan, desktop, power, clock,
                [](const std::string&, const std::string&, seconds) { return true; },
                test::inlineTasks()}};
  EXPECT_EQ(d.execute(kFromThisPC, "volume.set", {{"level", 5}}).error().text,
            "this control is not available yet");
  // The range sentence wins over the missing control, so parameters are checked even for a control
  // that could not run.
  EXPECT_EQ(d.execute(kFromThisPC, "volume.set", {{"level", 500}}).error().text,
            "level must be between 0 and 100");
}

}  // namespace
}  // namespace vsk
