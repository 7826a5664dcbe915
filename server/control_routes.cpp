/*
 * Registers the control page and the JSON calls behind it on the router. A POST handler checks the
 * method, parses the body into an object and hands it to the shared Site, whose answer goes out
 * through reply; the GET handlers skip the body. The handlers keep no state of their own beyond
 * their hold on the Site.
 */
#include "server/control_routes.h"

#include <charconv>
#include <functional>

#include "server/control_page.h"
#include "server/reply.h"

namespace vsk::server {
namespace {

using PostCall = std::function<Answer(Site&, const Json& req)>;

// The handler keeps its own shared_ptr and its own copy of the call, since it runs long after this
// function has returned. A wrong method or a bad body ends the request before the call is made.
void post(Router& router, const std::shared_ptr<Site>& site, std::string path, PostCall call) {
  router.route(std::move(path),
               [site, call = std::move(call)](const HttpRequest& req, HttpResponse& res) {
                 if (!methodIs(req, res, "POST")) return;
                 auto body = requestObject(req);
                 if (!body) return reply(res, std::unexpected(body.error()));
                 reply(res, call(*site, *body));
               });
}

// The whole text must be one decimal number in the range of int64_t. "12" gives 12; "12x" stops
// before the end and is refused, as are empty text, a leading blank or plus sign, and a number
// that overflows. "-5" passes, so the sign is not checked here.
std::optional<int64_t> parseID(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

void servePage(const HttpRequest& req, HttpResponse& res) {
  if (!methodIs(req, res, "GET")) return;
  res.setHeader("Content-Type", "text/html; charset=utf-8");
  res.setHeader("Cache-Control", "no-store");
  // The page needs nothing but itself and this host's control API. Its
  // script is inline: the page exists only with --dev, on loopback, so the
  // policy is relaxed for it alone; framing stays forbidden.
  res.setHeader("Content-Security-Policy",
                "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
                "frame-ancestors 'none'");
  res.body() = std::string(controlPage());
}

}  // namespace

void addControlRoutes(Router& router, std::shared_ptr<Site> site) {
  router.route("/", servePage);
  post(router, site, "/control/session", [](Site& s, const Json& req) { return s.signIn(req); });
  post(router, site, "/control/account",
       [](Site& s, const Json& req) { return s.renameAccount(req); });
  post(router, site, "/control/pair", [](Site& s, const Json& req) { return s.pairCode(req); });
  post(router, site, "/control/command",
       [](Site& s, const Json& req) { return s.queueCommand(req); });
  post(router, site, "/control/device",
       [](Site& s, const Json& req) { return s.changeDevice(req); });
  post(router, site, "/control/fault", [](Site& s, const Json& req) { return s.setFault(req); });
  post(router, site, "/control/file", [](Site& s, const Json& req) { return s.storeFile(req); });
  // Written out rather than made with post, because a PostCall gets only the Site and the body,
  // and this one needs the Host header too.
  router.route("/control/update", [site](const HttpRequest& req, HttpResponse& res) {
    if (!methodIs(req, res, "POST")) return;
    auto body = requestObject(req);
    if (!body) return reply(res, std::unexpected(body.error()));
    // The file is offered at the address the caller reached this site by.
    reply(res, site->offerFile(*body, "http://" + std::string(req.header("Host"))));
  });

  router.route("/control/devices", [site](const HttpRequest& req, HttpResponse& res) {
    if (methodIs(req, res, "GET")) reply(res, site->devices());
  });
  router.route("/control/responses", [site](const HttpRequest& req, HttpResponse& res) {
    if (!methodIs(req, res, "GET")) return;
    // Parsed before the Site is asked, so a bad id is answered as a bad request and not as a
    // device without responses.
    auto id = parseID(req.queryParam("device_id"));
    if (!id) return reply(res, badRequest("device_id is missing or not a number."));
    reply(res, site->responses(*id));
  });
}

}  // namespace vsk::server
