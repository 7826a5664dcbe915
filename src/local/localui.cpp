#include "local/localui.h"

#include <memory>
#include <mutex>
#include <optional>

#include "base/ignore.h"
#include "base/text.h"
#include "commands/catalogue.h"
#include "commands/dispatcher.h"
#include "commands/wording.h"
#include "local/auth.h"
#include "version.h"

namespace vsk {

Json readJSON(const HttpRequest& req) {
  if (req.bodyCut() || req.body().size() > kMaxJsonBody) return Json::object();
  auto v = parseJSON(req.body());
  if (!v || !v->is_object()) return Json::object();
  return *v;
}

namespace {

void writeJSONText(HttpResponse& res, std::string text) {
  res.setStatus(200);
  res.setHeader("Content-Type", "application/json");
  res.body() = std::move(text);
}

template <class J>
void writeJSONImpl(HttpResponse& res, const J& value) {
  writeJSONText(res, dumpJSON(value) + "\n");
}

// A sorted object as an ordered one, keeping its (ascending) key order.
OrderedJson ordered(const Json& j) {
  if (j.is_object()) {
    OrderedJson o = OrderedJson::object();
    for (auto it = j.begin(); it != j.end(); ++it) o[it.key()] = ordered(it.value());
    return o;
  }
  if (j.is_array()) {
    OrderedJson a = OrderedJson::array();
    for (const auto& v : j) a.push_back(ordered(v));
    return a;
  }
  return OrderedJson::parse(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string text(const Json& body, const char* key) {
  return memberString(body, key).value_or("");
}

Json ok() {
  return Json{{"ok", true}};
}
Json failed(const std::string& error) {
  return Json{{"ok", false}, {"error", error}};
}

// How far each source of the state answer has moved: the record, the
// connection and the pending login count their changes; the update status is
// small enough to compare whole.
struct StateSources {
  uint64_t record = 0, conn = 0, pending = 0;
  Json update;

  bool operator==(const StateSources&) const = default;
};

// The page asks for its state every two seconds and it seldom changes in
// between: the answer without the status snapshot is kept, and sent again until
// a source moves. A pending login shows only while it is fresh, so an answer
// that shows one is kept no longer than that.
struct KeptState {
  std::mutex mu;
  std::optional<StateSources> sources;
  std::optional<Instant> showsPendingUntil;
  std::string body;
};

constexpr auto kPendingShown = std::chrono::seconds(240);

void stateRoute(const LocalApp& app, const HttpRequest& req, HttpResponse& res, KeptState& kept) {
  // Before the sources are read: a change in between makes the next answer afresh.
  StateSources sources{app.store.revision(), app.conn.generation(), app.linker.pendingGeneration(),
                       app.updateStatus()};
  const Instant now = app.clock.steady();
  const bool withStatus = req.queryParam("status") == "1";
  if (!withStatus) {
    std::lock_guard lock(kept.mu);
    if (kept.sources == sources && (!kept.showsPendingUntil || now <= *kept.showsPendingUntil)) {
      writeJSONText(res, kept.body);
      return;
    }
  }

  const ConnInfo conn = app.conn.getConn();
  PendingLogin pending = app.linker.pendingLogin();
  const bool fresh = pending.user && pending.at != kNever && now - pending.at <= kPendingShown;
  // Read in place: a copy would take the whole log.
  OrderedJson log = OrderedJson::array();
  OrderedJson settings, user;
  bool linked = false;
  Time linkedAt{};
  app.store.readState([&](const State& st) {
    for (auto it = st.Log.rbegin(); it != st.Log.rend() && log.size() < 60; ++it) {
      log.push_back(logEntryJSON(*it));
    }
    settings = settingsJSON(st.Settings);
    user = OrderedJson{{"email", st.UserEmail}, {"name", st.UserName}};
    linked = st.Linked;
    linkedAt = st.LinkedAt;
  });
  // Members in ascending key order; settings and log rows keep their field order.
  OrderedJson out = OrderedJson::object();
  out["app"] = kAppName;
  if (withStatus) out["caps"] = app.caps.caps();
  out["conn"] = conn.conn;
  // The page shows the message as it stands: a sentence for people, capitalised.
  out["connMsg"] =
      conn.msg.empty() ? std::string() : friendly(Error{ErrorKind::plain, conn.msg, {}, 0});
  out["dashboard"] = std::string(kServiceOrigin) + "/voskari/";
  out["deviceName"] = app.agent.deviceName();
  out["lastOK"] = formatLocalTime(conn.lastOK);
  out["linked"] = linked;
  out["linkedAt"] = formatLocalTime(linkedAt);
  out["log"] = std::move(log);
  out["os"] = app.osName();
  out["pending"] = fresh ? ordered(*pending.user) : OrderedJson(nullptr);
  out["server"] = app.serviceBase;
  out["settings"] = std::move(settings);
  if (withStatus) out["status"] = ordered(app.agent.statusPayload());
  out["update"] = ordered(sources.update);
  out["user"] = std::move(user);
  out["version"] = kVersion;
  writeJSON(res, out);
  if (!withStatus) {
    std::lock_guard lock(kept.mu);
    kept.sources = std::move(sources);
    kept.showsPendingUntil =
        fresh ? std::optional<Instant>(pending.at + kPendingShown) : std::nullopt;
    kept.body = res.body();
  }
}

void loginRoute(const LocalApp& app, const HttpRequest& req, HttpResponse& res) {
  Json body = readJSON(req);
  std::string login = trim(text(body, "login"));
  std::string password = text(body, "password");
  if (login.empty() || password.empty()) {
    writeJSON(res, failed("Enter your e-mail (or username) and password."));
    return;
  }
  auto user = app.linker.doLogin(login, password);
  if (!user) {
    Json reply = failed(user.error().text);
    reply["code"] = user.error().is(ErrorKind::api) ? user.error().code : "";
    writeJSON(res, reply);
    return;
  }
  writeJSON(res, Json{{"ok", true},
                      {"user", user->value_or(Json(nullptr))},
                      {"deviceName", app.agent.deviceName()}});
}

void linkRoute(const LocalApp& app, const HttpRequest& req, HttpResponse& res) {
  Json body = readJSON(req);
  std::string code = trim(text(body, "code"));
  std::string name = trim(text(body, "name"));
  if (name.empty()) name = app.agent.deviceName();
  auto linked = app.linker.doLink(code, cutUtf8(name, 60));
  writeJSON(res, linked ? ok() : failed(linked.error().text));
}

void settingsRoute(const LocalApp& app, const HttpRequest& req, HttpResponse& res) {
  Json body = readJSON(req);
  const bool saved = app.store.withState([&](State& s) {
    auto set = [&](const char* key, bool& field) {
      if (auto v = memberBool(body, key)) field = *v;
    };
    set("allowRemote", s.Settings.AllowRemote);
    set("confirmPower", s.Settings.ConfirmPower);
    set("notify", s.Settings.Notify);
    set("startup", s.Settings.Startup);
    set("autoUpdate", s.Settings.AutoUpdate);
    if (auto name = memberString(body, "deviceName"); name && name->size() <= 60) {
      if (auto t = trim(*name); !t.empty()) s.DeviceName = t;
    }
  });
  Settings now = app.store.getState().Settings;
  app.applyStartup(now.Startup);
  app.notices.trayUpdate();
  app.wake.wake();
  OrderedJson reply = OrderedJson::object();
  reply["ok"] = saved;
  // The change holds until the program ends either way, so the page shows it.
  if (!saved) reply["error"] = kSettingsNotSaved;
  reply["settings"] = settingsJSON(now);
  writeJSON(res, reply);
}

void localRoute(const LocalApp& app, const HttpRequest& req, HttpResponse& res) {
  Json body = readJSON(req);
  std::string command = text(body, "command");
  Json params =
      body.contains("params") && body["params"].is_object() ? body["params"] : Json::object();
  const Command* row = findCommand(command);
  if (row && row->confirmed && memberBool(body, "confirm") != true) {
    writeJSON(res, failed("Please confirm."));
    return;
  }
  const std::string label = row ? std::string(row->label) : "";
  auto outcome = app.dispatcher.execute(kFromThisPC, row, params);
  if (!outcome) {
    std::string why = friendly(outcome.error());
    app.store.withState([&](State& s) { app.store.addLog(s, "this PC", label, false, why); });
    writeJSON(res, failed(why));
    return;
  }
  if (row->loggedLocally) {
    std::string detail = describe(command, params);
    app.store.withState([&](State& s) { app.store.addLog(s, "this PC", label, true, detail); });
  }
  writeJSON(res,
            Json{{"ok", true}, {"result", outcome->result}, {"status", app.agent.statusPayload()}});
  // After the reply: the follow-up, then a heartbeat so the website sees the change.
  if (outcome->followUp) app.spawn(outcome->followUp);
  app.heartbeatSoon.ask();
}

}  // namespace

void writeJSON(HttpResponse& res, const Json& value) {
  writeJSONImpl(res, value);
}
void writeJSON(HttpResponse& res, const OrderedJson& value) {
  writeJSONImpl(res, value);
}

bool hostGuard(const HttpRequest& req, HttpResponse& res, const std::string& address) {
  res.setHeader("Referrer-Policy", "no-referrer");
  if (req.header("Host") == address) return true;
  writeForbidden(res);
  return false;
}

void localRoutes(Router& router, const LocalApp& app) {
  auto add = [&](std::string path,
                 std::function<void(const LocalApp&, const HttpRequest&, HttpResponse&)> h,
                 AtOnce atOnce = {}) {
    router.route(std::move(path),
                 auth([app, h](const HttpRequest& req, HttpResponse& res) { h(app, req, res); },
                      app.uiToken, app.uiURL),
                 std::move(atOnce));
  };
  // The page asks for its state every few seconds; without the status snapshot
  // the answer is made from memory (waiting at most for a save in progress).
  add(
      "/api/state",
      [kept = std::make_shared<KeptState>()](const LocalApp& a, const HttpRequest& req,
                                             HttpResponse& res) { stateRoute(a, req, res, *kept); },
      [](const HttpRequest& req) { return req.queryParam("status") != "1"; });
  add("/api/login", loginRoute);
  add("/api/link", linkRoute);
  add("/api/cancel", [](const LocalApp& a, const HttpRequest&, HttpResponse& res) {
    a.linker.cancelLogin();
    writeJSON(res, ok());
  });
  add("/api/unlink", [](const LocalApp& a, const HttpRequest&, HttpResponse& res) {
    a.linker.doUnlink();
    writeJSON(res, ok());
  });
  add("/api/settings", settingsRoute);
  add("/api/local", localRoute);
  add("/api/update", [](const LocalApp& a, const HttpRequest&, HttpResponse& res) {
    auto r = a.startUpdate();
    writeJSON(res, r ? ok() : failed(friendly(r.error())));
  });
  add("/api/openweb", [](const LocalApp& a, const HttpRequest&, HttpResponse& res) {
    // Whether a browser took it or not, the page has nothing to show for it.
    ignore(a.shell.shellExec("open", std::string(kServiceOrigin) + "/voskari/", "", 1).opened,
           "opening the website from the page");
    writeJSON(res, ok());
  });
  add("/api/quit", [](const LocalApp& a, const HttpRequest&, HttpResponse& res) {
    writeJSON(res, ok());
    // The reply goes out first; the process ends a moment later.
    a.spawn([a] {
      a.clock.sleepFor(std::chrono::milliseconds(300));
      a.quitApp();
    });
  });
}

}  // namespace vsk
