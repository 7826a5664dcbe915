#include "server/api_routes.h"

#include <algorithm>
#include <functional>
#include <string>

#include "server/client_address.h"
#include "server/codes.h"
#include "server/guess_limits.h"
#include "server/reply.h"

namespace vsk::server {
namespace {

// `address`: the client's, for limits on guessing.
// `req` may be moved from: the call keeps what it needs of it.
using Call =
    std::function<Answer(Site&, std::string_view token, std::string_view address, Json& req)>;

Answer login(Site& site, SiteLimits& limits, std::string_view address, const Json& req) {
  auto account = site.loginKeyFor(memberString(req, "login").value_or(""));
  auto client = std::string(address);
  if (auto wait = limits.loginWait(account, client); wait.count() > 0) return rateLimited(wait);
  auto answer = site.login(req);
  if (answer || answer.error().code == "invalid_credentials")
    limits.loginChecked(account, client, answer.has_value());
  return answer;
}

// Tickets are not counted: 48 random hex digits are not guessed.
Answer linkDevice(Site& site, SiteLimits& limits, std::string_view address, const Json& req) {
  auto client = std::string(address);
  bool byCode = !normalPairCode(memberString(req, "pair_code").value_or("")).empty();
  if (byCode) {
    if (auto wait = limits.pairAddress.wait(client); wait.count() > 0) return rateLimited(wait);
  }
  auto answer = site.linkDevice(req);
  if (byCode && !answer && answer.error().code == "invalid_code") limits.pairAddress.wrong(client);
  return answer;
}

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

// Which calls may be answered where their request was read: a PC's poll and
// heartbeat when the storage needs nothing but memory for them. Most of a
// fleet's calls are these; the handler threads are kept for the rest.
enum class Hot { never, heartbeat, poll };

void addEndpoint(Router& router, const std::shared_ptr<Site>& site, bool faults, bool behindProxy,
                 std::string_view endpoint, Call call, Hot hot = Hot::never) {
  AtOnce atOnce;
  if (hot != Hot::never) {
    atOnce = [site, faults, endpoint, poll = hot == Hot::poll](const HttpRequest& req) {
      // An armed fault may wait (a slow answer): on the handler threads.
      if (req.method() != "POST" || (faults && site->faultArmed(endpoint))) return false;
      return site->answersFromMemory(deviceToken(req), poll);
    };
  }
  router.route(
      "/api/pc/" + std::string(endpoint),
      [site, faults, behindProxy, endpoint, call = std::move(call)](const HttpRequest& req,
                                                                    HttpResponse& res) {
        if (!methodIs(req, res, "POST")) return;
        if (faults && faulted(*site, endpoint, res)) return;
        auto body = requestObject(req);
        if (!body) return reply(res, std::unexpected(body.error()));
        reply(res, call(*site, deviceToken(req), clientAddress(req, behindProxy), *body));
      },
      std::move(atOnce));
}

}  // namespace

void addApiRoutes(Router& router, std::shared_ptr<Site> site, std::shared_ptr<SiteLimits> limits,
                  bool faults, bool behindProxy) {
  auto add = [&](std::string_view endpoint, Call call, Hot hot = Hot::never) {
    addEndpoint(router, site, faults, behindProxy, endpoint, std::move(call), hot);
  };
  add("login.php", [limits](Site& s, auto, std::string_view address, const Json& req) {
    return login(s, *limits, address, req);
  });
  add("link_device.php", [limits](Site& s, auto, std::string_view address, const Json& req) {
    return linkDevice(s, *limits, address, req);
  });
  add("refresh.php", [](Site& s, auto, auto, const Json& req) { return s.refresh(req); });
  add("unlink_device.php",
      [](Site& s, std::string_view token, auto, const Json&) { return s.unlinkDevice(token); });
  add(
      "heartbeat.php",
      [](Site& s, std::string_view token, auto, Json& req) {
        return s.heartbeat(token, std::move(req));
      },
      Hot::heartbeat);
  add(
      "get_commands.php",
      [](Site& s, std::string_view token, auto, const Json&) { return s.getCommands(token); },
      Hot::poll);
  add("command_response.php", [](Site& s, std::string_view token, auto, const Json& req) {
    return s.commandResponse(token, req);
  });
}

}  // namespace vsk::server
