// The local API that the app's own page talks to: the reply convention, body
// reading, and the routes mounted on the loopback server.
#pragma once

#include <functional>
#include <string>

#include "core/json.h"
#include "core/time.h"
#include "local/http.h"

namespace vsk {

inline constexpr size_t kMaxJsonBody = 64 * 1024;

// The body as a JSON object; an empty object for anything else (no body, more
// than 64 KiB, not JSON, not an object).
Json readJSON(const HttpRequest& req);
// Status 200, application/json, markup characters escaped, a newline at the end.
void writeJSON(HttpResponse& res, const Json& value);
void writeJSON(HttpResponse& res, const OrderedJson& value);

// What the routes need from the rest of the program.
struct LocalApp {
  std::string uiToken;
  std::string uiURL;
  Clock* clock = nullptr;
  // Removes the tray icon, deletes ui.url and ends the process with code 0.
  std::function<void()> quitApp;
};

// Registers the API routes (each behind the access check). Setup mode gets the
// setup routes instead.
void localRoutes(Router& router, bool setupMode, const LocalApp& app);

}  // namespace vsk
