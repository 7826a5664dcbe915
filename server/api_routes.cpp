#include "server/api_routes.h"

#include <functional>

#include "server/reply.h"

namespace vsk::server {
namespace {

using Call = std::function<Answer(Site&, std::string_view token, const Json& req)>;

// Applies an armed fault; true when it has answered the call by itself.
bool faulted(Site& site, std::string_view endpoint, HttpResponse& res) {
  auto fault = site.takeFault(endpoint);
  switch (fault.mode) {
    case FaultMode::none:
      return false;
    case FaultMode::serverError:
      res.setStatus(500);
      res.setHeader("Content-Type", "text/plain; charset=utf-8");
      res.body() = "500 internal server error\n";
      return true;
    case FaultMode::garbage:
      res.setStatus(200);
      res.setHeader("Content-Type", "text/html; charset=utf-8");
      res.body() = "<html><body><h1>Service temporarily unavailable</h1></body></html>\n";
      return true;
    case FaultMode::slow:
      // Nothing is sent meanwhile; then the call is served as usual.
      site.clock().sleepFor(fault.delay);
      return false;
    case FaultMode::drop:
      res.closeWithoutAnswer();
      return true;
  }
  return false;
}

void addEndpoint(Router& router, const std::shared_ptr<Site>& site, bool faults,
                 std::string_view endpoint, Call call) {
  router.route("/api/pc/" + std::string(endpoint), [site, faults, endpoint, call = std::move(call)](
                                                       const HttpRequest& req, HttpResponse& res) {
    if (!methodIs(req, res, "POST")) return;
    if (faults && faulted(*site, endpoint, res)) return;
    auto body = requestObject(req);
    if (!body) return reply(res, std::unexpected(body.error()));
    reply(res, call(*site, deviceToken(req), *body));
  });
}

}  // namespace

void addApiRoutes(Router& router, std::shared_ptr<Site> site, bool faults) {
  auto add = [&](std::string_view endpoint, Call call) {
    addEndpoint(router, site, faults, endpoint, std::move(call));
  };
  add("login.php", [](Site& s, auto, const Json& req) { return s.login(req); });
  add("link_device.php", [](Site& s, auto, const Json& req) { return s.linkDevice(req); });
  add("refresh.php", [](Site& s, auto, const Json& req) { return s.refresh(req); });
  add("unlink_device.php",
      [](Site& s, std::string_view token, const Json&) { return s.unlinkDevice(token); });
  add("heartbeat.php",
      [](Site& s, std::string_view token, const Json& req) { return s.heartbeat(token, req); });
  add("get_commands.php",
      [](Site& s, std::string_view token, const Json&) { return s.getCommands(token); });
  add("command_response.php", [](Site& s, std::string_view token, const Json& req) {
    return s.commandResponse(token, req);
  });
}

}  // namespace vsk::server
