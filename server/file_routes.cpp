/*
 * Serves the site's stored files by the part of the path after the prefix, or a 404 refusal in
 * JSON style through reply.
 */
#include "server/file_routes.h"

#include "server/reply.h"

namespace vsk::server {

void addFileRoutes(PrefixRoutes& routes, std::shared_ptr<Site> site) {
  static constexpr std::string_view kFiles = "/files/";
  routes.add(std::string(kFiles), [site](const HttpRequest& req, HttpResponse& res) {
    if (!methodIs(req, res, "GET")) return;
    // "/files/a.bin" asks the site for "a.bin". The path must be at least as long as the prefix,
    // or substr would throw.
    if (auto bytes = site->file(std::string_view(req.path()).substr(kFiles.size()))) {
      res.setHeader("Content-Type", "application/octet-stream");
      res.setHeader("Cache-Control", "no-store");
      res.body() = *bytes;
      return;
    }
    reply(res, refuse(404, "not_found", "There is nothing at " + req.path() + "."));
  });
}

}  // namespace vsk::server
