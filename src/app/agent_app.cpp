#include "app/agent_app.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/agent_parts.h"
#include "app/platform.h"
#include "base/hex.h"
#include "base/ignore.h"
#include "base/text.h"
#include "core/service.h"
#include "desktop/app_window.h"
#include "desktop/dialogs.h"
#include "install/install.h"
#include "install/running_copy.h"
#include "local/auth.h"
#include "local/localui.h"
#include "local/setup.h"
#include "local/static_files.h"
#include "net/http_server.h"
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

// Another agent runs: show its window (or print its address) and leave it be.
int showRunningCopy(Platform& p, AppWindow& launcher, const std::string& uiURLPath, bool headless) {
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

// The pages and the routes on the loopback server, behind the host check and
// the access check, both taken on the header before any body is read.
void mountRoutes(HttpServer& server, const std::string& uiToken, const std::string& uiURL,
                 const std::function<void(Router&)>& addRoutes) {
  Router router;
  router.guard([address = server.address()](const HttpRequest& req, HttpResponse& res) {
    return hostGuard(req, res, address);
  });
  router.screen(
      [address = server.address(), uiToken, uiURL](const HttpRequest& head, HttpResponse& res) {
        if (!hostGuard(head, res, address)) return Admission::refused;
        return screenByToken(head, res, uiToken, uiURL);
      });
  router.fallback(noCache(serveStatic));
  addRoutes(router);
  server.start(std::move(router));
}

void mountLocalApi(HttpServer& server, const LocalApp& app) {
  mountRoutes(server, app.uiToken, app.uiURL, [&app](Router& router) { localRoutes(router, app); });
}

// The access token and the loopback listener of this start; on failure the
// person at the PC is told why the program cannot start.
struct LocalServer {
  std::string uiToken;
  std::unique_ptr<HttpServer> server;
};
std::optional<LocalServer> openLocalServer(Platform& p) {
  auto tokenBytes = p.crypto.randomBytes(16);
  if (!tokenBytes) {
    messageBox(p.dialogs, kAppName, "Could not start: no random source for the access token");
    return std::nullopt;
  }
  auto server = HttpServer::listen("127.0.0.1", 0);
  if (!server) {
    messageBox(p.dialogs, kAppName, "Could not start: " + server.error().text);
    return std::nullopt;
  }
  return LocalServer{toHex(*tokenBytes), std::move(*server)};
}

StateStoreDeps storeDeps(Platform& p, Clock& clock, const std::string& dir) {
  return {p.files,
          p.protector,
          p.crypto,
          clock,
          dir,
          [&p](const std::string& line) { p.process.printError("Voskari: " + line); },
          [&p](const std::string& message) { p.notices.showNotice(kAppName, message); }};
}

// --uninstall and --auto-update: they run to their end, and so does the process.
int runInstallMode(bool uninstall, Platform& p, Clock& clock, const std::string& serviceBase,
                   const std::string& dir, const std::string& uiURLPath) {
  StateStore store(storeDeps(p, clock, dir));
  AgentParts parts(p, {.clock = clock, .store = store, .serviceBase = serviceBase});
  RunModeDeps deps{
      .installer = parts.installer,
      .dialogs = p.dialogs,
      .notices = p.notices,
      .clock = clock,
      .configDir = dir,
      .stopRunningCopy = [&] { stopRunningCopy(p.files, p.web, clock, uiURLPath); },
      .loadLinked =
          [&store] {
            store.loadState();
            return store.getState().Linked;
          },
      .loadStartup =
          [&store] {
            store.loadState();
            return store.getState().Settings.Startup;
          },
      .unlink = [&parts] { parts.linker.doUnlink(); },
      .lockFree = [&p, &dir] { return p.instance.instanceFree(dir); },
  };
  if (uninstall) {
    runUninstall(deps);
  } else {
    runAutoUpdate(deps);
  }
  return 0;
}

// A copy outside the install folder: the setup page and its routes, until the
// page goes quiet or finishes.
int runSetup(Platform& p, Clock& clock, const std::string& serviceBase, const std::string& dir,
             const std::string& uiURLPath, AppWindow& launcher, bool headless) {
  StateStore store(storeDeps(p, clock, dir));
  store.loadState();
  auto local = openLocalServer(p);
  if (!local) return 1;
  const std::string uiToken = local->uiToken;
  auto& server = local->server;
  const std::string uiURL = "http://" + server->address() + "/setup.html?t=" + uiToken;
  // Everything here lives until the process ends: the watchdog never returns.
  AgentParts parts(p, {.clock = clock, .store = store, .serviceBase = serviceBase});
  SetupContact contact;
  auto exitProcess = [&p](int code) { p.process.exitNow(code); };
  SetupApp app{
      uiToken,     uiURL,
      clock,       parts.installer,
      store,       parts.notices,
      contact,     [&p, &clock, uiURLPath] { stopRunningCopy(p.files, p.web, clock, uiURLPath); },
      exitProcess, detachedThreads()};
  mountRoutes(*server, uiToken, uiURL, [&app](Router& router) { setupRoutes(router, app); });
  if (headless) {
    p.process.printLine("UI: " + uiURL);
  } else {
    std::thread([&p, &clock, &launcher, &parts, &contact, uiURL] {
      clock.sleepFor(std::chrono::milliseconds(150));
      openPageOrTell(launcher, p.dialogs, uiURL, 840, 600, "window-setup");
      // Counted from here, after the person has read the address if told it.
      contact.opened(clock.steady());
      parts.branding.brandWindowsLoop();
    }).detach();
  }
  setupWatchdog(clock, contact, exitProcess);
}

}  // namespace

bool hasArg(const std::vector<std::string>& args, std::string_view option) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == option) return true;
  }
  return false;
}

int runProgram(const std::vector<std::string>& args, Platform& p) {
  SystemClock clock;
  const std::string serviceBase = initServer(
      p.env, [&p](const std::string& line) { p.process.printError("Voskari: " + line); });

  const bool headless = p.env.get("VSK_HEADLESS") == "1";
  const std::string dir = configDir(p.env, p.files);
  const std::string uiURLPath = p.files.joinPath(dir, "ui.url");
  if (hasArg(args, "--uninstall")) {
    return runInstallMode(true, p, clock, serviceBase, dir, uiURLPath);
  }
  if (hasArg(args, "--auto-update")) {
    return runInstallMode(false, p, clock, serviceBase, dir, uiURLPath);
  }
  AppWindow launcher{p.env, p.files, p.shell, dir, browserCandidates(p)};
  if (Installer({p.env, p.files, p.install, p.registry, clock}).isSetupMode(args)) {
    return runSetup(p, clock, serviceBase, dir, uiURLPath, launcher, headless);
  }

  if (!p.instance.acquireSingleInstance(dir))
    return showRunningCopy(p, launcher, uiURLPath, headless);

  auto warn = [&p](const std::string& line) { p.process.printError("Voskari: " + line); };
  // Settings that cannot be saved while loading are told stand-alone; later, by
  // the tray. Set before any other thread starts.
  Notices* notices = nullptr;
  StateStore store({p.files, p.protector, p.crypto, clock, dir, warn,
                    [&p, &notices](const std::string& message) {
                      if (notices) {
                        notices->notify(kAppName, message);
                      } else {
                        p.notices.showNotice(kAppName, message);
                      }
                    }});
  store.loadState();

  auto local = openLocalServer(p);
  if (!local) return 1;
  const std::string uiToken = local->uiToken;
  auto& server = local->server;
  const std::string uiURL = "http://" + server->address() + "/?t=" + uiToken;

  AgentParts parts(p, {.clock = clock, .store = store, .serviceBase = serviceBase});
  notices = &parts.notices;
  auto quitApp = [&p, &parts, uiURLPath] {
    parts.tray.removeTray();
    // A ui.url left behind only points a later start at a closed address.
    ignore(p.files.removeFile(uiURLPath), "removing ui.url on quitting");
    p.process.exitNow(0);
  };
  mountLocalApi(*server, parts.localApp(uiToken, uiURL, quitApp));
  if (!p.files.writePrivateFile(uiURLPath, uiURL)) {
    // The agent runs on; a second start just will not find this window.
    warn("could not write " + uiURLPath);
  }
  parts.installer.applyStartup(store.getState().Settings.Startup);
  parts.updater.afterUpdateCheck();

  // This thread's window comes first, before the threads below start (see
  // Tray::openTray). Headless runs (servers, tests) have no tray: the address
  // is printed.
  bool windowOpen = true;
  if (headless) {
    p.process.printLine("UI: " + uiURL);
    parts.tray.openWithoutTray();
  } else {
    windowOpen = parts.tray.openTray(TrayActions{
        .openApp = [&launcher, uiURL] { launcher.openMainWindow(uiURL); },
        .openDashboard =
            [&p] {
              ignore(p.shell.shellExec("open", std::string(kServiceOrigin) + "/voskari/", "", 1)
                         .opened,
                     "opening the website from the tray");
            },
        .quit = quitApp,
    });
  }

  std::thread([&parts] { parts.agent.agentLoop(); }).detach();
  const bool background = hasArg(args, "--background") && store.getState().Linked;
  if (!headless && !background) {
    std::thread([&p, &clock, &launcher, uiURL, windowOpen] {
      clock.sleepFor(std::chrono::milliseconds(200));
      // Without a display there is nobody to tell; the tray's Open tries again.
      if (windowOpen) {
        openPageOrTell(launcher, p.dialogs, mainWindowURL(uiURL), 1180, 780, "window");
      } else {
        launcher.openMainWindow(uiURL);
      }
    }).detach();
  }
  if (!headless) std::thread([&parts] { parts.branding.brandWindowsLoop(); }).detach();

  if (windowOpen) parts.tray.runLoop();
  // Without a window of its own (no display), this thread has nothing left to
  // do: the agent runs until it is quit through the local API.
  blockForever();
}

}  // namespace vsk
