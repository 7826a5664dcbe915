#include "app/agent_app.h"
#include "app/platform.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/pc_controls.h"
#include "base/hex.h"
#include "base/text.h"
#include "commands/dispatcher.h"
#include "controls/capabilities.h"
#include "controls/status.h"
#include "core/agent.h"
#include "core/link.h"
#include "core/remote.h"
#include "core/service.h"
#include "desktop/dialogs.h"
#include "desktop/window.h"
#include "local/http_server.h"
#include "local/localui.h"
#include "local/static_files.h"
#include "os/status_port.h"
#include "state/config_dir.h"
#include "state/state.h"
#include "version.h"

namespace vsk {
namespace {

[[noreturn]] void blockForever() {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  for (;;) cv.wait(lock);
}

// The status the agent sends: the machine snapshot, the capabilities and the
// planned shutdown.
class AppStatus final : public StatusSource {
 public:
  AppStatus(StatusReader& reader, Caps& caps, PowerPlan& plan)
      : reader_(reader), caps_(caps), plan_(plan) {}
  Json ctlStatus() override { return reader_.ctlStatus(); }
  std::vector<std::string> caps() override { return caps_.caps(); }
  std::string osName() override { return reader_.osName(); }
  Json powerStatus() override { return plan_.powerStatus(); }

 private:
  StatusReader& reader_;
  Caps& caps_;
  PowerPlan& plan_;
};

// Notifications go to the platform; the tray's tip follows once there is a tray.
class PlatformNotices final : public Notices {
 public:
  explicit PlatformNotices(NoticePort& port) : port_(port) {}
  void notify(const std::string& title, const std::string& text) override {
    port_.showNotice(title, text);
  }
  void trayUpdate() override {}

 private:
  NoticePort& port_;
};

}  // namespace

bool hasArg(const std::vector<std::string>& args, std::string_view option) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == option) return true;
  }
  return false;
}

int runProgram(const std::vector<std::string>& args, Platform& p) {
  SystemClock clock;
  const std::string serviceBase = initServer(p.env);

  if (hasArg(args, "--uninstall") || hasArg(args, "--auto-update")) {
    p.desktop.messageBox(kAppName,
                         "This version of Voskari cannot install or uninstall itself yet.");
    return 1;
  }

  const bool headless = p.env.get("VSK_HEADLESS") == "1";
  const std::string dir = configDir(p.env, p.files);
  const std::string uiURLPath = p.files.joinPath(dir, "ui.url");
  WindowLauncher launcher{p.env, p.files, p.desktop, dir, browserCandidates(p)};

  if (!p.instance.acquireSingleInstance(dir)) {
    // Another agent runs: show its window and leave it be.
    auto text = p.files.readFile(uiURLPath, 4096);
    if (!text) return 0;
    std::string url = trim(*text);
    if (headless) {
      p.process.printLine("UI: " + url);
    } else {
      launcher.launchWindow(url, 1180, 780, "window");
    }
    return 0;
  }

  StateStore store(p.files, p.protector, p.crypto, clock, dir);
  store.loadState();

  auto tokenBytes = p.crypto.randomBytes(16);
  if (!tokenBytes) {
    p.desktop.messageBox(kAppName, "Could not start: no random source for the access token");
    return 1;
  }
  const std::string uiToken = toHex(*tokenBytes);

  auto server = HttpServer::listen("127.0.0.1", 0);
  if (!server) {
    p.desktop.messageBox(kAppName, "Could not start: " + server.error().text);
    return 1;
  }
  const std::string address = (*server)->address();
  const std::string uiURL = "http://" + address + "/?t=" + uiToken;

  PlatformNotices notices(p.notices);
  Connection conn(clock, notices);
  WakeQueue wakeQueue(clock);
  ApiClient api(p.web, store, clock, notices, conn, serviceBase);
  ComWorkers com(p.com, clock);
  Audio audio(p.audio, com);
  Alarm alarm(audio, p.sound, notices, clock, detachedThreads(), kSiteName);
  // The tray's hidden window owns what the program puts on the clipboard; until
  // the tray is built there is no such window, and the clipboard says so.
  Clipboard clipboard(p.clipboard, clock, [] { return uintptr_t{0}; });
  PcControls controls(audio, alarm, clipboard);
  PowerPlan plan(clock);
  StatusParts parts;
  parts.volume = [&] { return audio.volumeStatus(); };
  parts.mic = [&] { return audio.micStatus(); };
  StatusReader reader(p.status, p.system, p.env, clock, std::move(parts));
  CapsTests tests;
  tests.mic = [&] { return audio.micStatus().value("present", false); };
  tests.audioOut = [&] {
    auto outputs = audio.audioOutputs();
    return outputs && outputs->devices.size() > 1;
  };
  Caps caps(clock, [&] {
    return keepBuilt(
        ctlCaps(CapsProbe{reader, p.power, [&] { return store.getState().KnownEth; }, tests}));
  });
  AppStatus status(reader, caps, plan);
  Dispatcher dispatcher(
      {store, caps, controls, plan, p.desktop, p.power, clock,
       [&](const std::string& title, const std::string& text, std::chrono::seconds timeout) {
         return askUser(p.dialogs, title, text, timeout);
       },
       detachedThreads()});
  Agent* agentPtr = nullptr;
  RemoteRunner remote(
      api, store, dispatcher, notices, clock, [&] { return agentPtr->statusPayload(); },
      detachedThreads());
  Agent agent(api, store, clock, conn, wakeQueue, status, p.system,
              [&](const Json& cmd) { remote.runRemote(cmd); });
  agentPtr = &agent;
  Linker linker(
      api, store, clock, notices, conn, wakeQueue, [&] { return status.osName(); },
      detachedThreads());
  LocalApp app;
  app.uiToken = uiToken;
  app.uiURL = uiURL;
  app.clock = &clock;
  app.quitApp = [&p, uiURLPath] {
    p.files.removeFile(uiURLPath);
    p.process.exitNow(0);
  };
  app.store = &store;
  app.linker = &linker;
  app.conn = &conn;
  app.agent = &agent;
  app.dispatcher = &dispatcher;
  app.caps = &caps;
  app.desktop = &p.desktop;
  app.notices = &notices;
  app.wake = &wakeQueue;
  app.serviceBase = serviceBase;
  app.osName = [&] { return reader.osName(); };
  app.applyStartup = [](bool) {};  // the start-up entry comes with the installer
  app.updateStatus = [] { return Json{{"message", ""}, {"state", ""}}; };
  app.startUpdate = []() -> Result<void> { return fail("updates are not available yet"); };
  app.spawn = detachedThreads();
  Router router;
  router.guard([address](const HttpRequest& req, HttpResponse& res) {
    return hostGuard(req, res, address);
  });
  router.fallback(noCache(serveStatic));
  localRoutes(router, false, app);
  (*server)->start(std::move(router));
  p.files.writePrivateFile(uiURLPath, "http://" + address + "/?t=" + uiToken);

  std::thread([&agent] { agent.agentLoop(); }).detach();

  // Headless runs (servers, tests) never open a window: the address is printed.
  const bool background = hasArg(args, "--background") && store.getState().Linked;
  if (!headless && !background) {
    std::thread([&clock, &launcher, uiURL] {
      clock.sleepFor(std::chrono::milliseconds(200));
      launcher.openMainWindow(uiURL);
    }).detach();
  }

  if (headless) p.process.printLine("UI: " + uiURL);
  // The tray's message loop takes this thread once it lands; until then the
  // agent runs until it is quit through the local API.
  blockForever();
}

}  // namespace vsk
