// Every parameter of every command with values that are missing, null, of the
// wrong type, out of range or huge: each gets its message (or the documented
// cut or default) and nothing runs on the PC before its checks pass.
#include <gtest/gtest.h>

#include "commands/areas.h"
#include "commands/dispatcher.h"
#include "commands/params.h"
#include "os/sim/power.h"
#include "os/sim/shell.h"
#include "unit/every_area.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;

// Counts calls of any control; every control succeeds.
class CountingControls final : public test::EveryArea {
 public:
  // Runs add up for the whole life of a fixture, so attempt() compares the count before and after
  // instead of expecting a fixed value.
  int calls = 0;
  Result<void> ok() {
    ++calls;
    return {};
  }
  Result<void> ctlVolumeSet(int) override { return ok(); }
  Result<void> ctlVolumeStep(int) override { return ok(); }
  Result<void> ctlVolumeMute(bool) override { return ok(); }
  Result<void> ctlAudioOutput(const std::string&) override { return ok(); }
  Result<void> ctlBrightnessSet(int, int) override { return ok(); }
  Result<void> ctlWifiConnect(const std::string&, const std::string&) override { return ok(); }
  Result<void> ctlWifiRadio(bool) override { return ok(); }
  Result<void> ctlEthernetSet(const std::string&, bool) override { return ok(); }
  Result<void> ctlBluetoothRadio(bool) override { return ok(); }
  Result<void> ctlDisplayTimeout(int, int) override { return ok(); }
  Result<void> ctlShutdown(int, bool) override { return ok(); }
  Result<void> ctlMediaKey(const std::string&) override { return ok(); }
  Result<void> ctlMicMute(bool) override { return ok(); }
  Result<void> ctlTheme(bool) override { return ok(); }
  Result<void> ctlFind(int) override { return ok(); }
  void ctlMessage(const std::string&, const std::string&) override { (void)ok(); }
  Result<void> ctlClipboard(const std::string&) override { return ok(); }
  // Returns a text on success, so it can't hand on ok() and counts its call itself.
  Result<std::string> ctlCloseApp(int) override {
    ++calls;
    return std::string("App");
  }
  // Without parameters, so never reached with a bad one.
  Result<Json> ctlWifiScan() override { return Json::array(); }
  Result<void> ctlWifiDisconnect() override { return ok(); }
  Result<void> ctlLock() override { return ok(); }
  Result<void> ctlCancelShutdown() override { return ok(); }
  Result<Json> ctlBatteryHealth() override { return Json::object(); }
  Result<Json> ctlApps() override { return Json::array(); }
  Result<void> ctlEmptyRecycle() override { return ok(); }
};

enum class Kind { integer, flag, text };

// One row of the table: a command's parameter together with what the command must answer when that
// parameter is wrong. The tests build their expected messages from these fields, so a row has to
// match the command's real limits and wording exactly.
struct Param {
  std::string command, key;
  Kind kind;
  // Both ends are allowed values. They matter for integers alone; flags and texts leave them at 0.
  int64_t min = 0, max = 0;
  // With a default, a missing or null integer lets the command run; without one it gives "missing
  // value".
  bool hasDefault = false;
  std::string emptyMessage;      // text: what an empty (or non-text) value gives; "" = accepted
  // Filled in so that the parameter under test is the one thing that can be refused. Setting
  // monitor, for example, needs a valid level beside it, or the answer would be about level.
  Json others = Json::object();  // valid values for the command's other parameters
};

Param integer(std::string c, std::string k, int64_t min, int64_t max, bool def = false,
              Json others = Json::object()) {
  return Param{std::move(c), std::move(k), Kind::integer, min, max, def, "", std::move(others)};
}
Param flag(std::string c, std::string k) {
  return Param{std::move(c), std::move(k), Kind::flag, 0, 0, false, "", Json::object()};
}
Param text(std::string c, std::string k, std::string emptyMessage, Json others = Json::object()) {
  return Param{std::move(c),     std::move(k), Kind::text, 0, 0, false, std::move(emptyMessage),
               std::move(others)};
}

// Built once on the first call and shared by the tests that loop over it. A parameter without a
// row here is not covered by them, so a new command parameter needs its own line.
const std::vector<Param>& params() {
  static const std::vector<Param> all{
      integer("volume.set", "level", 0, 100),
      integer("volume.step", "delta", -50, 50),
      flag("volume.mute", "mute"),
      text("audio.output", "id", "choose an audio device"),
      integer("brightness.set", "level", 0, 100),
      integer("brightness.set", "monitor", -1, 16, true, {{"level", 50}}),
      text("wifi.connect", "ssid", "choose a Wi-Fi network"),
      text("wifi.connect", "password", "", {{"ssid", "Home"}}),
      flag("wifi.radio", "on"),
      text("ethernet.set", "adapter", "choose a network adapter", {{"on", true}}),
      flag("bluetooth.radio", "on"),
      integer("display.timeout", "ac", 0, 300),
      integer("display.timeout", "dc", 0, 300, true, {{"ac", 5}}),
      text("open.settings", "page", "unknown settings page"),
      integer("power.restart", "delay", 0, 3600, true),
      integer("power.shutdown", "delay", 0, 3600, true),
      text("media.key", "key", "unknown media key"),
      flag("mic.mute", "mute"),
      text("theme.set", "mode", "choose dark or light"),
      integer("pc.find", "seconds", 5, 60, true),
      text("message.show", "text", "write a message of up to 300 characters"),
      text("url.open", "url", "only normal http/https web addresses can be opened"),
      text("clipboard.set", "text", "text must be 1 to 5000 characters"),
      integer("app.close", "pid", 1, 2147483647),
  };
  return all;
}

class BadParamsTest : public ::testing::Test, protected test::StoreFixture {
 protected:
  // Reports a full set of features, so that a command is answered for its parameters and not for
  // something the PC lacks.
  Caps caps{clock, [] {
              return std::vector<std::string>{
                  "volume",    "audio_out", "brightness", "wifi",      "wifi_radio", "ethernet",
                  "bluetooth", "timeout",   "open",       "media",     "mic",        "theme",
                  "find",      "message",   "url",        "clipboard", "apps",       "power"};
            }};
  CountingControls controls;
  PendingShutdown plan{clock};
  // Members are built in the order they are declared. The desktop and power fakes take this
  // pointer, and the dispatcher takes nearly everything above it, so it has to stay last.
  std::shared_ptr<SimPc> pc = SimPc::fromJSON(Json::object());
  test::FakeShellForSim realDesktop;
  SimShell desktop{realDesktop, pc};
  SimPower power{pc};
  Dispatcher dispatcher{{store, caps, areasOf(controls), plan, desktop, power, clock,
                         [](const std::string&, const std::string&, seconds) { return true; },
                         test::inlineTasks()}};

  // What happened, as "ran" or "error: text"; also checks nothing ran on an error.
  std::string attempt(const Param& p, const std::optional<Json>& value) {
    // Starts from a copy of the valid companions, so the shared table is not changed by an
    // attempt.
    Json params = p.others;
    // No value leaves the key out altogether, while a JSON null puts the key in with null as its
    // value. They are different inputs, and both are tried.
    if (value) params[p.key] = *value;
    int before = controls.calls;
    // Opening a page or an address is seen as an event on the simulated PC and not as a control
    // call, so both are watched.
    size_t opened = pc->events("opened").size();
    auto r = dispatcher.execute(kFromThisPC, p.command, params);
    // Used for the failure check alone: a successful result gives "ran" whether or not either
    // count moved.
    bool ran = controls.calls > before || pc->events("opened").size() > opened;
    if (!r) {
      EXPECT_FALSE(ran) << p.command << "." << p.key << ": ran before its checks passed";
      return "error: " + r.error().text;
    }
    return "ran";
  }
};

TEST_F(BadParamsTest, EveryParameterAgainstEveryKindOfBadValue) {
  // Not each value is bad for each kind: true is right for a flag and "5" is right for a text. The
  // last one is one more than 2147483647, the highest pid that app.close takes, so it falls
  // outside the widest range in the table.
  const std::pair<std::string, std::optional<Json>> bad[] = {
      {"missing", std::nullopt},
      {"null", Json(nullptr)},
      {"text", Json("5")},
      {"NaN as text", Json("NaN")},
      {"flag", Json(true)},
      {"array", Json::array({1})},
      {"object", Json::object()},
      {"huge", Json(1e308)},
      {"negative huge", Json(-1e308)},
      {"just past the top", Json(2147483648.0)},
  };
  for (const auto& p : params()) {
    for (const auto& [name, value] : bad) {
      std::string what = p.command + "." + p.key + " " + name;
      std::string got = attempt(p, value);
      std::string want;
      // A missing key and an explicit null are expected to be treated alike.
      bool absent = !value || value->is_null();
      switch (p.kind) {
        case Kind::integer:
          if (absent) {
            want = p.hasDefault ? "ran" : "error: missing value " + vsk::quoted(p.key);
          } else if (!value->is_number()) {
            want = "error: invalid value " + vsk::quoted(p.key);
          } else {
            // Compared as a double because 1e308 does not fit an int64_t. The limits in the table
            // are small enough to convert without loss. For volume.set, 2147483648 is above 100,
            // which gives "level must be between 0 and 100".
            double v = value->get<double>();
            want = (v < p.min || v > p.max)
                       ? "error: " + p.key + " must be between " + std::to_string(p.min) + " and " +
                             std::to_string(p.max)
                       : "ran";
          }
          break;
        case Kind::flag:
          // Flags have no "invalid value" message: "5", a number or an array is answered just like
          // a missing flag.
          want =
              value && value->is_boolean() ? "ran" : "error: missing value " + vsk::quoted(p.key);
          break;
        case Kind::text:
          // Not a text: read as "" — the command's own check, or accepted where "" is fine.
          want = value && value->is_string() ? ""
                 : p.emptyMessage.empty()    ? "ran"
                                             : "error: " + p.emptyMessage;
          break;
      }
      if (!want.empty()) {
        EXPECT_EQ(got, want) << what;
      }
    }
  }
}

TEST_F(BadParamsTest, HugeTextsAreCutOrRefusedWithoutRunning) {
  // 1,048,576 characters, far above the 300 and 5000 that the messages in the table name.
  const std::string huge(1 << 20, 'x');
  for (const auto& p : params()) {
    if (p.kind != Kind::text) continue;
    std::string got = attempt(p, Json(huge));
    // Those that take any text take the cut one; the others refuse it by name.
    bool takesAny = p.key == "id" || p.key == "ssid" || p.key == "adapter" || p.key == "password";
    if (takesAny) {
      EXPECT_EQ(got, "ran") << p.command << "." << p.key;
    } else {
      EXPECT_EQ(got, "error: " + p.emptyMessage) << p.command << "." << p.key;
    }
  }
}

TEST_F(BadParamsTest, CommandsThatAreNotObjectsOrNames) {
  // Parameters that are not an object count as having none: a command that needs none still runs,
  // and volume.set reports its level as missing.
  for (Json params : {Json(nullptr), Json(5), Json("x"), Json::array()}) {
    EXPECT_TRUE(dispatcher.execute(kFromThisPC, "status.refresh", params)) << params.dump();
    EXPECT_EQ(dispatcher.execute(kFromThisPC, "volume.set", params).error().text,
              "missing value \"level\"");
  }
  // Names must match exactly. Another case, a trailing blank or line break, a bare prefix and a
  // name of 65,536 characters all get the same answer as an empty name.
  for (std::string name : std::vector<std::string>{"", "VOLUME.SET", "volume.set ", "volume",
                                                   "status.refresh\n", std::string(1 << 16, 'a')}) {
    EXPECT_EQ(dispatcher.execute(kFromThisPC, name, Json::object()).error().text,
              "this action is not allowed");
  }
  EXPECT_EQ(controls.calls, 0);
}

TEST_F(BadParamsTest, TextThatIsNotUtf8NeverBecomesAParameter) {
  // Bodies from the website and the page are parsed as JSON, which refuses
  // invalid UTF-8 inside strings: such a request never reaches a command.
  EXPECT_FALSE(parseJSON("{\"command\":\"clipboard.set\",\"params\":{\"text\":\"\xFF\xFE\"}}"));
}

}  // namespace
}  // namespace vsk
