#include "local/localui.h"

#include <thread>

#include "local/auth.h"

namespace vsk {

Json readJSON(const HttpRequest& req) {
  if (req.bodyCut || req.body.size() > kMaxJsonBody) return Json::object();
  auto v = parseJson(req.body);
  if (!v || !v->is_object()) return Json::object();
  return *v;
}

namespace {

template <class J>
void writeJSONImpl(HttpResponse& res, const J& value) {
  res.status = 200;
  res.setHeader("Content-Type", "application/json");
  res.body = dumpJson(value) + "\n";
}

}  // namespace

void writeJSON(HttpResponse& res, const Json& value) {
  writeJSONImpl(res, value);
}
void writeJSON(HttpResponse& res, const OrderedJson& value) {
  writeJSONImpl(res, value);
}

void localRoutes(Router& router, bool setupMode, const LocalApp& app) {
  auto add = [&](std::string path, Handler h) {
    router.route(std::move(path), auth(std::move(h), app.uiToken, app.uiURL));
  };
  if (setupMode) return;  // the setup routes come with the installer

  add("/api/quit", [app](const HttpRequest&, HttpResponse& res) {
    writeJSON(res, Json{{"ok", true}});
    // The reply goes out first; the process ends a moment later.
    std::thread([app] {
      app.clock->sleepFor(std::chrono::milliseconds(300));
      app.quitApp();
    }).detach();
  });
}

}  // namespace vsk
