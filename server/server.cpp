#include "server/server.h"

#include <atomic>
#include <iostream>

#include "net/http_server.h"
#include "server/accounts.h"
#include "server/api_routes.h"
#include "server/control_routes.h"
#include "server/file_routes.h"
#include "server/reply.h"

namespace vsk::server {
namespace {

// The site with the clock and storage it runs on, kept alive together by
// whichever route handler finishes last.
struct Backing {
  Backing(Clock* given, std::chrono::seconds tokenLifetime, std::unique_ptr<Storage> s)
      : clock(given ? *given : systemClock),
        storage(std::move(s)),
        site(clock, tokenLifetime, *storage) {}
  SystemClock systemClock;
  Clock& clock;
  std::unique_ptr<Storage> storage;
  Site site;
};

// On every answer: nothing of ours is framed, leaks its address to another
// site, or runs as a page (the --dev control page relaxes the policy for
// itself).
void addSecurityHeaders(HttpResponse& res) {
  res.setHeader("Content-Security-Policy",
                "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
  res.setHeader("X-Frame-Options", "DENY");
  res.setHeader("Referrer-Policy", "no-referrer");
  res.setHeader("X-Content-Type-Options", "nosniff");
}

}  // namespace

Server::Server(std::shared_ptr<Site> site, std::shared_ptr<Storage> storage,
               std::unique_ptr<HttpServer> server)
    : site_(std::move(site)), storage_(std::move(storage)), server_(std::move(server)) {}

Server::~Server() {
  // The serving threads are not joined and may keep the storage past the end
  // of the program: the batched writes are made here, after the listener has
  // stopped.
  server_.reset();
  if (auto done = storage_->flush(); !done)
    std::cerr << "voskari-server: storage: not written at the stop: " << done.error().text
              << std::endl;
}

Result<std::unique_ptr<Server>> Server::start(const ServerOptions& options,
                                              std::unique_ptr<Storage> storage) {
  if (options.dev) VSK_CHECK(seedDevAccounts(*storage));
  // Connections accepted since the start, for benchmarks of connection reuse.
  auto accepted = std::make_shared<std::atomic<uint64_t>>(0);
  HttpServerSettings settings;
  settings.onAccepted = [accepted] { accepted->fetch_add(1, std::memory_order_relaxed); };
  // Update files of many megabytes are posted here; the page's limit would be tight.
  settings.bodyTime = std::chrono::seconds(60);
  settings.tls = options.tls;
  auto server = HttpServer::listen(options.listen, options.port, kMaxRequestBody, settings);
  if (!server) return fail(server.error());
  auto backing =
      std::make_shared<Backing>(options.clock, options.tokenLifetime, std::move(storage));
  std::shared_ptr<Site> site(backing, &backing->site);
  std::shared_ptr<Storage> kept(backing, backing->storage.get());

  Router router;
  router.guard([](const HttpRequest&, HttpResponse& res) {
    addSecurityHeaders(res);
    return true;
  });
  addApiRoutes(router, site, options.dev, options.behindProxy);
  if (options.dev) {
    addControlRoutes(router, site);
    router.route("/control/connections", [accepted](const HttpRequest& req, HttpResponse& res) {
      if (methodIs(req, res, "GET")) reply(res, Json{{"ok", true}, {"accepted", accepted->load()}});
    });
  }
  addFileRoutes(router, site);
  (*server)->start(std::move(router));
  std::unique_ptr<Server> started(new Server(std::move(site), std::move(kept), std::move(*server)));
  started->tls_ = options.tls != nullptr;
  return started;
}

void Server::stop(std::chrono::milliseconds grace) {
  server_->stop(grace);
}

std::string Server::baseURL() const {
  return (tls_ ? "https://" : "http://") + server_->address();
}

}  // namespace vsk::server
