// The agent's long-lived parts, made once from the platform's ports in the order
// they depend on each other: the one place where the logic is wired. What the
// program does with them, and when, is runProgram's.
#pragma once

#include <string>

#include "app/platform.h"
#include "base/notices.h"
#include "base/tasks.h"
#include "commands/capabilities.h"
#include "commands/dispatcher.h"
#include "commands/pending_shutdown.h"
#include "controls/alarm.h"
#include "controls/apps.h"
#include "controls/audio.h"
#include "controls/brightness.h"
#include "controls/clipboard.h"
#include "controls/com.h"
#include "controls/desktop_actions.h"
#include "controls/network.h"
#include "controls/power.h"
#include "controls/radios.h"
#include "controls/status.h"
#include "controls/wifi.h"
#include "core/agent.h"
#include "core/api.h"
#include "core/conn.h"
#include "core/heartbeat_soon.h"
#include "core/link.h"
#include "core/remote.h"
#include "core/status_source.h"
#include "core/wake.h"
#include "desktop/branding.h"
#include "desktop/tray.h"
#include "install/install.h"
#include "install/update.h"
#include "local/localui.h"
#include "state/state.h"

namespace vsk {

// The status the agent sends: the machine snapshot, the capabilities and the
// planned shutdown.
class AppStatus final : public StatusSource {
 public:
  AppStatus(StatusReader& reader, Caps& caps, PendingShutdown& plan)
      : reader_(reader), caps_(caps), plan_(plan) {}
  Json ctlStatus() override { return reader_.ctlStatus(); }
  std::vector<std::string> caps() override { return caps_.caps(); }
  std::string osName() override { return reader_.osName(); }
  Json powerStatus() override { return plan_.powerStatus(); }

 private:
  StatusReader& reader_;
  Caps& caps_;
  PendingShutdown& plan_;
};

// What the parts run on besides the platform's ports.
struct AgentSetup {
  Clock& clock;  // every wait and time stamp of the agent
  StateStore& store;
  std::string serviceBase;  // the website's address
  // Where background tasks run (a thread each in the program; in place, in turn,
  // for a test that wants them done when a call returns).
  Spawn spawn = detachedThreads();
  // The clock of the controls' own short waits: sampling the processor, polling
  // radio and Wi-Fi operations, the alarm's sound, the clipboard's retries and
  // the COM workers' time limit; null: `clock`. A test keeps them out of the
  // agent's recorded waits with a clock whose sleeps end at once but whose waits
  // for another thread are real.
  Clock* machineClock = nullptr;
};

// Each member is made from the ports and the members above it; none of them
// starts a thread. Lives as long as the program.
struct AgentParts {
  AgentParts(Platform& platform, AgentSetup setup);
  AgentParts(const AgentParts&) = delete;
  AgentParts& operator=(const AgentParts&) = delete;

  // The local API's view of the parts: the routes' access token and address,
  // and what quitting does.
  LocalApp localApp(std::string uiToken, std::string uiURL, std::function<void()> quitApp);

  Platform& platform;
  Clock& clock;
  Clock& machineClock;
  StateStore& store;
  const std::string serviceBase;
  const Spawn spawn;

  Tray tray;
  Notices& notices;  // the tray's
  Connection conn;
  WakeQueue wake;
  ApiClient api;
  ComWorkers com;
  Audio audio;
  Alarm alarm;
  Clipboard clipboard;
  DesktopActions actions;
  StatusReader reader;
  Power power;
  Network network;
  Apps apps;
  Brightness brightness;
  Radios radios;
  Wifi wifi;
  PendingShutdown plan;
  Caps caps;
  AppStatus status;
  Dispatcher dispatcher;
  RemoteRunner remote;
  Agent agent;
  HeartbeatSoon heartbeatSoon;
  Linker linker;
  Branding branding;
  Installer installer;
  Updater updater;
};

}  // namespace vsk
