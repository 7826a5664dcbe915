/*
 * Builds the agent's parts and ties them together: the constructor makes each from the ports, the
 * clocks, the store and other parts, and localApp presents the result to the local API. Where a
 * part needs one made later, it gets a reference or a lambda that must not be used until that part
 * exists. At run time status flows from the controls through the reader to the agent, and a
 * command the agent receives goes to the remote runner, which holds the dispatcher over the same
 * controls.
 */
#include "app/agent_parts.h"

#include <algorithm>

#include "base/ignore.h"
#include "controls/capability_probe.h"
#include "desktop/dialogs.h"
#include "state/config_dir.h"
#include "version.h"

namespace vsk {
namespace {

// The snapshot keys that the built controls fill in.
StatusParts statusParts(Audio& audio, DesktopActions& actions, Network& network,
                        Brightness& brightness, Wifi& wifi, Radios& radios) {
  // Callbacks, so a control is asked when its key is wanted, not when the parts are made. The
  // constructor can therefore call this while network, brightness, wifi and radios are still
  // unmade. Capturing a reference parameter by reference binds to the object itself, so the
  // callbacks outlast this function.
  StatusParts parts;
  parts.network = [&network] { return network.networkStatus(); };
  parts.volume = [&audio] { return audio.volumeStatus(); };
  parts.mic = [&audio] { return audio.micStatus(); };
  parts.theme = [&actions] { return actions.themeStatus(); };
  parts.recycle = [&actions] { return actions.recycleStatus(); };
  parts.brightness = [&brightness] { return brightness.brightnessStatus(); };
  parts.wifi = [&wifi] { return wifi.wifiStatus(); };
  parts.bluetooth = [&radios] { return radios.bluetoothStatus(); };
  return parts;
}

// The probe's tests that belong to the built controls.
CapsTests capsTests(Audio& audio, Network& network, Brightness& brightness, Wifi& wifi,
                    Radios& radios) {
  CapsTests tests;
  tests.brightness = [&brightness] { return !brightness.monitors().empty(); };
  tests.wifi = [&wifi] { return wifi.opens(); };
  tests.bluetooth = [&radios] { return radios.radioState(RadioKind::bluetooth).present; };
  // Only the type counts, not whether the adapter is on or connected; an empty list gives false.
  tests.ethernetAdapter = [&network] {
    auto listed = network.adapters();
    return std::any_of(listed.begin(), listed.end(),
                       [](const Adapter& a) { return a.Type == "ethernet"; });
  };
  tests.mic = [&audio] { return audio.micStatus().value("present", false); };
  // True only when there is a choice to make: one device gives false, two give true. A failed
  // listing also gives false, and is tested first because it has no devices to count.
  tests.audioOut = [&audio] {
    auto outputs = audio.audioOutputs();
    return outputs && outputs->devices.size() > 1;
  };
  return tests;
}

}  // namespace

// Members are made in the order the header declares them, whatever the order here, so move an
// entry in both places. The tray reads conn through a lambda because conn is made after it.
// setup.serviceBase and setup.spawn are moved from early on, so later entries use the members.
// Without a machineClock both clocks are the same object.
AgentParts::AgentParts(Platform& p, AgentSetup setup)
    : platform(p),
      clock(setup.clock),
      machineClock(setup.machineClock ? *setup.machineClock : setup.clock),
      store(setup.store),
      serviceBase(std::move(setup.serviceBase)),
      spawn(std::move(setup.spawn)),
      tray({p.tray, p.notices, store, [this] { return conn.getConn().conn; }, wake, spawn}),
      notices(tray),
      conn(clock, notices),
      wake(clock),
      api({p.web, store, clock, notices, conn, this->serviceBase}),
      com(p.com, machineClock),
      audio(p.audio, com),
      alarm({audio, p.sound, notices, machineClock, spawn, kSiteName}),
      // The tray's hidden window owns what the program puts on the clipboard;
      // until it is made, the clipboard says the app is still starting.
      clipboard(p.clipboard, machineClock, [this] { return tray.ownerWindow(); }),
      actions(p.actions, p.registry, p.dialogs),
      // The areas after the reader are made before it is ever called.
      reader({p.status, p.system, p.env, machineClock,
              statusParts(audio, actions, network, brightness, wifi, radios)}),
      power({p.powerControl, p.battery, p.programs, p.env,
             [this] { return reader.battery().value("present", false); }, kSiteName}),
      network({p.network, p.programs, p.env, store}),
      apps(p.apps),
      brightness(p.wmi, p.ddc, com),
      radios(p.radios, com, machineClock),
      wifi(p.wlan, radios, machineClock),
      plan(clock),
      caps(clock,
           [this] {
             // The probe and its tests are built anew on each call, and KnownEth is read from the
             // store when the probe asks, so a later change to it is seen.
             return ctlCaps(CapsProbe{reader, platform.power,
                                      [this] { return this->store.getState().KnownEth; },
                                      capsTests(audio, network, brightness, wifi, radios)});
           }),
      status(reader, caps, plan),
      dispatcher(
          {store, caps,
           Areas{.audio = &audio,
                 .alarm = &alarm,
                 .clipboard = &clipboard,
                 .desktop = &actions,
                 .power = &power,
                 .ethernet = &network,
                 .apps = &apps,
                 .brightness = &brightness,
                 .wifi = &wifi,
                 .bluetooth = &radios},
           plan, p.shell, p.power, clock,
           [&p](const std::string& title, const std::string& text, std::chrono::seconds timeout) {
             return askUser(p.dialogs, title, text, timeout);
           },
           spawn}),
      remote({api, store, dispatcher, notices, clock, [this] { return agent.statusPayload(); },
              spawn}),
      agent({api, store, clock, conn, wake, status, p.system,
             [this](const Json& command) { remote.runRemote(command); },
             [this](const Json& update) { updater.handleUpdateOffer(update); }}),
      heartbeatSoon(
          clock, [this] { ignore(agent.heartbeat(), "a heartbeat asked for soon"); }, spawn),
      linker({api, store, clock, notices, conn, wake, [this] { return status.osName(); }, spawn}),
      // A pinned window relaunches the installed copy when there is one.
      branding(p.windows, com, clock, [this] { return installer.programForShell(); }),
      installer({p.env, p.files, p.install, p.registry, clock}),
      updater({p.web, p.files, p.install, p.crypto, p.env, store, clock, notices, this->serviceBase,
               p.files.joinPath(configDir(p.env, p.files), "updates"), spawn}) {}

// The callbacks capture this, so the result must not outlive these parts; AgentParts cannot be
// copied or moved, which keeps that pointer good. The designated initializers must follow the
// order of LocalApp's fields.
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
      .shell = platform.shell,
      .notices = notices,
      .wake = wake,
      .serviceBase = serviceBase,
      .osName = [this] { return reader.osName(); },
      .applyStartup = [this](bool on) { installer.applyStartup(on); },
      .updateStatus = [this] { return updater.updateStatus(); },
      .startUpdate = [this] { return updater.startUpdate(); },
      .spawn = spawn,
  };
}

}  // namespace vsk
