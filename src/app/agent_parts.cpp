#include "app/agent_parts.h"

#include "base/tasks.h"
#include "controls/capabilities.h"
#include "desktop/dialogs.h"
#include "version.h"

namespace vsk {
namespace {

// The snapshot keys that the built controls fill in.
StatusParts statusParts(Audio& audio, Brightness& brightness, Wifi& wifi, Radios& radios) {
  StatusParts parts;
  parts.volume = [&audio] { return audio.volumeStatus(); };
  parts.mic = [&audio] { return audio.micStatus(); };
  parts.brightness = [&brightness] { return brightness.brightnessStatus(); };
  parts.wifi = [&wifi] { return wifi.wifiStatus(); };
  parts.bluetooth = [&radios] { return radios.bluetoothStatus(); };
  return parts;
}

// The probe's tests that belong to the built controls.
CapsTests capsTests(Audio& audio, Brightness& brightness, Wifi& wifi, Radios& radios) {
  CapsTests tests;
  tests.brightness = [&brightness] { return !brightness.monitors().empty(); };
  tests.wifi = [&wifi] { return wifi.opens(); };
  tests.bluetooth = [&radios] { return radios.radioState(RadioKind::bluetooth).present; };
  tests.mic = [&audio] { return audio.micStatus().value("present", false); };
  tests.audioOut = [&audio] {
    auto outputs = audio.audioOutputs();
    return outputs && outputs->devices.size() > 1;
  };
  return tests;
}

}  // namespace

AgentParts::AgentParts(Platform& p, Clock& clock, StateStore& store, std::string serviceBase)
    : platform(p),
      clock(clock),
      store(store),
      serviceBase(std::move(serviceBase)),
      notices(p.notices),
      conn(clock, notices),
      wake(clock),
      api({p.web, store, clock, notices, conn, this->serviceBase}),
      com(p.com, clock),
      audio(p.audio, com),
      alarm({audio, p.sound, notices, clock, detachedThreads(), kSiteName}),
      // The tray's hidden window owns what the program puts on the clipboard;
      // until the tray is built there is no such window, and the clipboard says so.
      clipboard(p.clipboard, clock, [] { return uintptr_t{0}; }),
      brightness(p.wmi, p.ddc, com),
      radios(p.radios, com, clock),
      wifi(p.wlan, radios, clock),
      controls(audio, alarm, clipboard, brightness, wifi, radios),
      plan(clock),
      reader({p.status, p.system, p.env, clock, statusParts(audio, brightness, wifi, radios)}),
      caps(clock,
           [this] {
             return keepBuilt(ctlCaps(CapsProbe{reader, platform.power,
                                                [this] { return this->store.getState().KnownEth; },
                                                capsTests(audio, brightness, wifi, radios)}));
           }),
      status(reader, caps, plan),
      dispatcher(
          {store, caps, controls, plan, p.desktop, p.power, clock,
           [&p](const std::string& title, const std::string& text, std::chrono::seconds timeout) {
             return askUser(p.dialogs, title, text, timeout);
           },
           detachedThreads()}),
      remote({api, store, dispatcher, notices, clock, [this] { return agent.statusPayload(); },
              detachedThreads()}),
      agent({api, store, clock, conn, wake, status, p.system,
             [this](const Json& command) { remote.runRemote(command); }}),
      heartbeatSoon(
          clock, [this] { (void)agent.heartbeat(); }, detachedThreads()),
      linker({api, store, clock, notices, conn, wake, [this] { return status.osName(); },
              detachedThreads()}) {}

LocalApp AgentParts::localApp(std::string uiToken, std::string uiURL,
                              std::function<void()> quitApp) {
  return LocalApp{
      .uiToken = std::move(uiToken),
      .uiURL = std::move(uiURL),
      .clock = clock,
      .quitApp = std::move(quitApp),
      .store = store,
      .linker = linker,
      .conn = conn,
      .agent = agent,
      .heartbeatSoon = heartbeatSoon,
      .dispatcher = dispatcher,
      .caps = caps,
      .desktop = platform.desktop,
      .notices = notices,
      .wake = wake,
      .serviceBase = serviceBase,
      .osName = [this] { return reader.osName(); },
      .applyStartup = [](bool) {},  // the start-up entry comes with the installer
      .updateStatus =
          [] {
            return Json{{"message", ""}, {"state", ""}};
          },
      .startUpdate = []() -> Result<void> { return fail("updates are not available yet"); },
      .spawn = detachedThreads(),
  };
}

}  // namespace vsk
