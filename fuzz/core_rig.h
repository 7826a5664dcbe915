// The agent's core for the fuzz targets: the program's own parts over the
// built-in simulated laptop, a scripted website, state in memory, background
// tasks run in place; and, for command parameters, the real dispatcher and
// catalogue over checking controls. Made afresh for every input, so that a crash
// repeats from its input alone.
#pragma once

#include "app/agent_parts.h"
#include "app/simulated_platform.h"
#include "checking_controls.h"
#include "commands/dispatcher.h"
#include "local/localui.h"
#include "os/sim/sim_pc.h"
#include "unit/fake_web.h"
#include "unit/fakes.h"

namespace vsk::fuzz {

inline std::vector<std::string> everyCapability() {
  return {"volume",    "audio_out", "brightness",  "wifi",    "wifi_radio", "ethernet",
          "bluetooth", "timeout",   "apps",        "battery", "open",       "hibernate",
          "media",     "mic",       "display_off", "theme",   "find",       "message",
          "url",       "clipboard", "recycle",     "power"};
}

// The dispatcher and catalogue over controls that only check what they are
// handed; power actions from the website are allowed when the setting asks.
struct CheckingRig : test::StoreFixture {
  Caps caps{clock, everyCapability};
  CheckingControls controls;
  PendingShutdown plan{clock};
  CheckingDesktop desktop;
  QuietPower power;
  Dispatcher dispatcher{
      {store, caps, areasOf(controls), plan, desktop, power, clock,
       [](const std::string&, const std::string&, std::chrono::seconds) { return true; },
       test::inlineTasks()}};
};

struct CoreRig : test::StoreFixture {
  test::FakeWeb web;
  test::MachineClock machineClock;
  SimulatedPlatform sim{{.pc = SimPc::load(""), .clock = &machineClock, .web = &web}};
  AgentParts parts{sim.platform(),
                   {.clock = clock,
                    .store = store,
                    .serviceBase = "https://site.test",
                    .spawn = test::inlineTasks(),
                    .machineClock = &machineClock}};
  Connection& conn = parts.conn;
  ApiClient& api = parts.api;
  Agent& agent = parts.agent;
  Linker& linker = parts.linker;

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
    return parts.localApp("token-1", "http://127.0.0.1:4321/", [] {});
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
