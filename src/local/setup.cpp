/*
 * Serves the installer's page over four routes and decides when that page has gone. The info and
 * alive routes stamp the shared SetupContact from the steady clock, and the watchdog reads the
 * same object once a second to end the process. Install stops the running copy, runs the
 * installer, then stores and applies the start-up choice; launch starts the installed copy and
 * ends this process shortly after.
 */
#include "local/setup.h"

#include <string>
#include <string_view>

#include "commands/wording.h"
#include "local/auth.h"
#include "local/localui.h"
#include "version.h"

namespace vsk {
namespace {

using namespace std::chrono;

// How the installer begins the sentence of a failure after the program's copy.
constexpr std::string_view kInstalledBut = "installed, but ";

void infoRoute(const SetupApp& app, HttpResponse& res) {
  app.contact.touch(app.clock.steady());
  writeJSON(res, Json{{"app", kAppName},
                      {"version", kVersion},
                      {"installDir", app.installer.installDir()},
                      {"installed", app.installer.isInstalled()}});
}

void installRoute(const SetupApp& app, const HttpRequest& req, HttpResponse& res) {
  Json body = readJSON(req);
  // readJSON turns an unusable body into an empty object, so such a request still installs, with
  // all three choices off.
  auto choice = [&](const char* key) { return memberBool(body, key).value_or(false); };
  const bool desktop = choice("desktop"), startMenu = choice("startMenu"),
             startup = choice("startup");
  app.stopRunningCopy();
  // A shortcut that could not be made leaves the program installed: the person
  // finishes setup with a warning instead of a failure, and gets the rest of it.
  std::string warning;
  if (auto done = app.installer.doInstall(desktop, startMenu, startup); !done) {
    // Both tests must hold to go on: the error text begins with the installer's agreed prefix, and
    // the program is really there. Otherwise the saved settings and the start-up entry stay
    // untouched.
    if (!done.error().text.starts_with(kInstalledBut) || !app.installer.isInstalled()) {
      writeJSON(res, Json{{"ok", false}, {"error", friendly(done.error())}});
      return;
    }
    warning = friendly(done.error());
  }
  // The installed agent reads the file; a running one may have changed it.
  app.store.loadState();
  app.store.withState([&](State& s) { s.Settings.Startup = startup; });
  app.installer.applyStartup(startup);
  // The task holds the Notices by reference, so that object must outlive it.
  app.spawn([&notices = app.notices] {
    notices.notify("Voskari is installed",
                   std::string("Open it from the Desktop or Start menu and log in with your ") +
                       kSiteName + " account.");
  });
  Json reply{{"ok", true}};
  if (!warning.empty()) reply["warning"] = warning;
  writeJSON(res, reply);
}

void launchRoute(const SetupApp& app, HttpResponse& res) {
  app.installer.launchInstalled();
  writeJSON(res, Json{{"ok", true}});
  // The handler only fills in the reply, which the server sends after it returns; the 1.5 seconds
  // give it time to reach the page before the process ends.
  app.spawn([&clock = app.clock, exit = app.exitProcess] {
    clock.sleepFor(milliseconds(1500));
    exit(0);
  });
}

}  // namespace

bool SetupContact::pageGone(Instant now) const {
  const Instant last{Instant::duration(last_.load())};
  if (last == kNever) {
    const Instant opened{Instant::duration(opened_.load())};
    if (opened == kNever) return false;
    const auto waited = now - opened;
    return waited > kSetupNobodyCame && waited < hours(1);
  }
  // With a last call at 100 s, 108 s is still not gone (exactly 8 s of quiet), but 109 s is.
  const auto quiet = now - last;
  return quiet > kSetupQuiet && quiet < hours(1);
}

void setupRoutes(Router& router, const SetupApp& app) {
  auto add = [&](std::string path,
                 std::function<void(const SetupApp&, const HttpRequest&, HttpResponse&)> h) {
    // Each handler keeps its own copy of SetupApp, but the reference members still point at the
    // caller's objects, which must outlive the router.
    router.route(std::move(path),
                 auth([app, h](const HttpRequest& req, HttpResponse& res) { h(app, req, res); },
                      app.uiToken, app.uiURL));
  };
  add("/api/setup/info",
      [](const SetupApp& a, const HttpRequest&, HttpResponse& res) { infoRoute(a, res); });
  add("/api/setup/install", installRoute);
  add("/api/setup/launch",
      [](const SetupApp& a, const HttpRequest&, HttpResponse& res) { launchRoute(a, res); });
  add("/api/alive", [](const SetupApp& a, const HttpRequest&, HttpResponse& res) {
    a.contact.touch(a.clock.steady());
    writeJSON(res, Json{{"ok", true}});
  });
}

void setupWatchdog(Clock& clock, const SetupContact& contact,
                   const std::function<void(int)>& exitProcess) {
  for (;;) {
    clock.sleepFor(seconds(1));
    if (contact.pageGone(clock.steady())) exitProcess(0);
  }
}

}  // namespace vsk
