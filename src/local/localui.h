// The local API that the app's own page talks to: the reply convention, body
// reading, and the routes mounted on the loopback server.
#pragma once

#include <functional>
#include <string>

#include "base/json.h"
#include "base/time.h"
#include "commands/dispatcher.h"
#include "core/agent.h"
#include "core/heartbeat_soon.h"
#include "core/link.h"
#include "net/http.h"

namespace vsk {

inline constexpr size_t kMaxJsonBody = 64 * 1024;

// The body as a JSON object; an empty object for anything else (no body, more
// than 64 KiB, not JSON, not an object).
Json readJSON(const HttpRequest& req);
// Status 200, application/json, markup characters escaped, a newline at the end.
void writeJSON(HttpResponse& res, const Json& value);
void writeJSON(HttpResponse& res, const OrderedJson& value);

inline constexpr char kSettingsNotSaved[] =
    "The change works now, but could not be saved: it is lost when Voskari stops.";

// What the routes work with.
struct LocalApp {
  std::string uiToken;
  std::string uiURL;
  Clock& clock;
  // Removes the tray icon, deletes ui.url and ends the process with code 0.
  std::function<void()> quitApp;
  StateStore& store;
  Linker& linker;
  Connection& conn;
  Agent& agent;
  HeartbeatSoon& heartbeatSoon;
  Dispatcher& dispatcher;
  Caps& caps;
  ShellPort& shell;
  Notices& notices;
  WakeQueue& wake;
  std::string serviceBase;
  std::function<std::string()> osName;
  std::function<void(bool startup)> applyStartup;  // the start-up entry
  std::function<Json()> updateStatus;
  std::function<Result<void>()> startUpdate;
  Spawn spawn;
};

// Registers the API routes, each behind the access check.
void localRoutes(Router& router, const LocalApp& app);

// Only requests addressed to this server's own address (127.0.0.1:port) are
// served; every reply says to send no referrer. Wraps the whole router.
bool hostGuard(const HttpRequest& req, HttpResponse& res, const std::string& address);

}  // namespace vsk
