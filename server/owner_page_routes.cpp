#include "server/owner_page_routes.h"

#include <string>

#include "server/owner_page/embedded.h"
#include "server/reply.h"

namespace vsk::server {
namespace {

void serve(Router& router, std::string path, std::string_view (*body)(), const char* type) {
  router.route(std::move(path), [body, type](const HttpRequest& req, HttpResponse& res) {
    if (!methodIs(req, res, "GET")) return;
    res.setHeader("Content-Type", type);
    // The files change with the program: a browser asks again each time, so
    // that a page from before an upgrade never runs with a newer API.
    res.setHeader("Cache-Control", "no-cache");
    res.setHeader("Content-Security-Policy", kOwnerPagePolicy);
    res.body() = std::string(body());
  });
}

}  // namespace

void addOwnerPageRoutes(Router& router) {
  serve(router, "/voskari/", ownerPageHtml, "text/html; charset=utf-8");
  serve(router, "/voskari/app.js", ownerPageScript, "text/javascript; charset=utf-8");
  serve(router, "/voskari/app.css", ownerPageStyle, "text/css; charset=utf-8");
  // Relative paths in the page (app.js, app.css) need the trailing slash.
  router.route("/voskari", [](const HttpRequest& req, HttpResponse& res) {
    if (!methodIs(req, res, "GET")) return;
    res.setStatus(308);
    res.setHeader("Location", "/voskari/");
  });
}

}  // namespace vsk::server
