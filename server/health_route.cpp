#include "server/health_route.h"

#include "server/reply.h"

namespace vsk::server {

void addHealthRoute(Router& router, std::shared_ptr<Storage> storage) {
  router.route("/healthz", [storage](const HttpRequest& req, HttpResponse& res) {
    if (!methodIs(req, res, "GET")) return;
    // A lookup by a key no account has: one indexed read that goes past the
    // cache to the database, and changes nothing.
    if (!storage->account(0)) {
      reply(res, refuse(503, "unavailable", "The website cannot reach its storage."));
      return;
    }
    reply(res, Json::object());
  });
}

}  // namespace vsk::server
