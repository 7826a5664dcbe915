#include "server/server.h"

#include <atomic>
#include <iostream>

#include "net/http_server.h"
#include "server/accounts.h"
#include "server/api_routes.h"
#include "server/control_routes.h"
#include "server/file_routes.h"
#include "server/guess_limits.h"
#include "server/health_route.h"
#include "server/open_files.h"
#include "server/owner_page_routes.h"
#include "server/owner_routes.h"
#include "server/reply.h"
#include "server/request_log.h"

namespace vsk::server {
namespace {

// The site with the clock and storage it runs on, kept alive together by
// whichever route handler finishes last.
struct Backing {
  Backing(Clock* given, const ServerOptions& o, std::unique_ptr<Storage> s)
      : clock(given ? *given : systemClock),
        storage(std::move(s)),
        site(clock, o.tokenLifetime, *storage),
        owner(site, *storage, clock, o.signup) {}
  SystemClock systemClock;
  Clock& clock;
  std::unique_ptr<Storage> storage;
  Site site;
  OwnerSite owner;
};

constexpr auto kPruneEvery = std::chrono::hours(1);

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

Server::Server(std::shared_ptr<Site> site, std::shared_ptr<OwnerSite> owner,
               std::shared_ptr<Storage> storage, std::unique_ptr<HttpServer> server)
    : site_(std::move(site)),
      owner_(std::move(owner)),
      storage_(std::move(storage)),
      server_(std::move(server)) {}

void Server::pruneHistory(HistoryPolicy policy) {
  pruner_ = std::thread([this, policy] {
    std::unique_lock lock(pruneMu_);
    while (!stopping_) {
      lock.unlock();
      if (auto pruned = owner_->pruneHistory(policy); !pruned)
        std::cerr << "voskari-server: storage: history not pruned: " << pruned.error().text
                  << std::endl;
      lock.lock();
      stopPruning_.wait_for(lock, kPruneEvery, [&] { return stopping_; });
    }
  });
}

Server::~Server() {
  {
    std::lock_guard lock(pruneMu_);
    stopping_ = true;
  }
  stopPruning_.notify_all();
  if (pruner_.joinable()) pruner_.join();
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
  // Owners' requests may wait up to a minute for a command's answer, each
  // holding a handler; the PCs' calls must still find free ones.
  settings.handlerThreads = 32;
  settings.tls = options.tls;
  // Each linked PC keeps a connection open: the cap is the descriptors'.
  settings.maxConnections =
      options.maxConnections ? options.maxConnections : connectionCap(openFilesLimit());
  auto server = HttpServer::listen(options.listen, options.port, kMaxRequestBody, settings);
  if (!server) return fail(server.error());
  auto backing = std::make_shared<Backing>(options.clock, options, std::move(storage));
  std::shared_ptr<Site> site(backing, &backing->site);
  std::shared_ptr<OwnerSite> owner(backing, &backing->owner);
  std::shared_ptr<Storage> kept(backing, backing->storage.get());
  auto limits = std::make_shared<SiteLimits>(backing->clock);

  Router router;
  router.guard([](const HttpRequest&, HttpResponse& res) {
    addSecurityHeaders(res);
    return true;
  });
  addApiRoutes(router, site, limits, options.dev, options.behindProxy);
  PrefixRoutes prefixed;
  // The cookie is Secure wherever the site is reached over HTTPS: plain HTTP
  // is served on loopback alone.
  addOwnerRoutes(
      router, prefixed, owner, limits,
      OwnerRouteOptions{options.behindProxy, options.behindProxy || options.tls != nullptr});
  addOwnerPageRoutes(router);
  if (options.dev) {
    addControlRoutes(router, site);
    router.route("/control/connections", [accepted](const HttpRequest& req, HttpResponse& res) {
      if (methodIs(req, res, "GET")) reply(res, Json{{"ok", true}, {"accepted", accepted->load()}});
    });
  }
  addFileRoutes(prefixed, site);
  router.fallback(prefixed.fallback([](const HttpRequest& req, HttpResponse& res) {
    reply(res, refuse(404, "not_found", "There is nothing at " + req.path() + "."));
  }));
  addHealthRoute(router, kept);
  if (options.logRequests)
    logRequests(router, std::shared_ptr<Clock>(backing, &backing->clock), options.behindProxy,
                stderr);
  (*server)->start(std::move(router));
  std::unique_ptr<Server> started(
      new Server(std::move(site), std::move(owner), std::move(kept), std::move(*server)));
  started->tls_ = options.tls != nullptr;
  started->pruneHistory(options.history);
  return started;
}

void Server::stop(std::chrono::milliseconds grace) {
  server_->stop(grace);
}

std::string Server::baseURL() const {
  return (tls_ ? "https://" : "http://") + server_->address();
}

}  // namespace vsk::server
