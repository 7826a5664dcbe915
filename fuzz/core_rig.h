// The agent's core assembled over in-memory fakes for the fuzz targets: state,
// a scripted website, every capability, the real dispatcher and catalogue over
// checking controls, remote handling, the agent loop, linking and the local API.
// Made afresh for every input, so that a crash repeats from its input alone.
#pragma once

#include "checking_controls.h"
#include "commands/dispatcher.h"
#include "core/agent.h"
#include "core/api.h"
#include "core/heartbeat_soon.h"
#include "core/link.h"
#include "core/remote.h"
#include "local/localui.h"
#include "unit/fake_web.h"
#include "unit/fakes.h"

namespace vsk::fuzz {

inline std::vector<std::string> everyCapability() {
  return {"volume",    "audio_out", "brightness",  "wifi",    "wifi_radio", "ethernet",
          "bluetooth", "timeout",   "apps",        "battery", "open",       "hibernate",
          "media",     "mic",       "display_off", "theme",   "find",       "message",
          "url",       "clipboard", "recycle",     "power"};
}

struct CoreRig : test::StoreFixture {
  test::RecordedNotices notices;
  Connection conn{clock, notices};
  WakeQueue wake{clock};
  test::FakeWeb web;
  ApiClient api{{web, store, clock, notices, conn, "https://site.test"}};
  Caps caps{clock, everyCapability};
  CheckingControls controls;
  PendingShutdown plan{clock};
  CheckingDesktop desktop;
  QuietPower power;
  // Power actions from the website are allowed when the setting asks.
  Dispatcher dispatcher{
      {store, caps, areasOf(controls), plan, desktop, power, clock,
       [](const std::string&, const std::string&, std::chrono::seconds) { return true; },
       test::inlineTasks()}};
  test::PlainStatus status{"Windows 11 Pro"};
  test::FakeSystem system;
  RemoteRunner remote{{api, store, dispatcher, notices, clock,
                       [this] { return agent.statusPayload(); }, test::inlineTasks()}};
  Agent agent{{api, store, clock, conn, wake, status, system,
               [this](const Json& command) { remote.runRemote(command); }}};
  HeartbeatSoon heartbeatSoon{clock, [this] { (void)agent.heartbeat(); }, test::inlineTasks()};
  Linker linker{{api, store, clock, notices, conn, wake,
                 [] { return std::string("Windows 11 Pro"); }, test::inlineTasks()}};

  // The website answers every call well unless an answer is queued.
  CoreRig() {
    const Json user{{"name", "Demo User"}, {"email", "demo@example.com"}};
    const Json tokens{{"access_token", "A2"}, {"refresh_token", "R2"}, {"expires_in", 3600}};
    web.byDefault("login.php", test::okAnswer({{"ticket", "T1"}, {"user", user}}));
    Json linked = tokens;
    linked["device_id"] = 7;
    linked["user"] = user;
    web.byDefault("link_device.php", test::okAnswer(linked));
    web.byDefault("refresh.php", test::okAnswer(tokens));
    web.byDefault("heartbeat.php", test::okAnswer());
    web.byDefault("get_commands.php", test::okAnswer({{"commands", Json::array()}}));
    web.byDefault("command_response.php", test::okAnswer());
    web.byDefault("unlink_device.php", test::okAnswer());
  }

  void link() {
    store.withState([&](State& s) {
      s.Linked = true;
      s.UserName = "Demo User";
      store.setTokens(s, "A1", "R1", 3600);
    });
  }

  LocalApp localApp() {
    return LocalApp{"token-1",
                    "http://127.0.0.1:4321/",
                    clock,
                    [] {},
                    store,
                    linker,
                    conn,
                    agent,
                    heartbeatSoon,
                    dispatcher,
                    caps,
                    desktop,
                    notices,
                    wake,
                    "https://site.test",
                    [] { return std::string("Windows 11 Pro"); },
                    [](bool) {},
                    [] {
                      return Json{{"available", false}};
                    },
                    []() -> Result<void> { return fail("no update is offered"); },
                    test::inlineTasks()};
  }

  // What every target checks after its input: the record still writes as a
  // state file that reads back as the same record.
  void keepsStateFile() {
    store.withState([](State&) {});
    auto text = files.files.find(store.statePath());
    promise(text != files.files.end(), "state file written");
    auto back = parseOrderedJSON(text->second);
    promise(back.has_value(), "state file is JSON");
    State again;
    decodeState(*back, again);
    promise(stateJSON(again) == stateJSON(store.getState()), "state file reads back the same");
  }
};

}  // namespace vsk::fuzz
