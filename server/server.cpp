#include "devsite/devsite.h"

#include <atomic>

#include "devsite/api_routes.h"
#include "devsite/control_routes.h"
#include "devsite/reply.h"
#include "net/http_server.h"

namespace vsk::devsite {
namespace {

// The site with the clock it runs on, kept alive together by whichever route
// handler finishes last.
struct Backing {
  explicit Backing(std::chrono::seconds tokenLifetime) : site(clock, tokenLifetime) {}
  SystemClock clock;
  Site site;
};

}  // namespace

Devsite::Devsite(std::shared_ptr<Site> site, std::unique_ptr<HttpServer> server)
    : site_(std::move(site)), server_(std::move(server)) {}

Devsite::~Devsite() = default;

Result<std::unique_ptr<Devsite>> Devsite::start(const DevsiteOptions& options) {
  // Connections accepted since the start, for benchmarks of connection reuse.
  auto accepted = std::make_shared<std::atomic<uint64_t>>(0);
  HttpServerSettings settings;
  settings.onAccepted = [accepted] { accepted->fetch_add(1, std::memory_order_relaxed); };
  // Update files of many megabytes are posted here; the page's limit would be tight.
  settings.bodyTime = std::chrono::seconds(60);
  auto server = HttpServer::listen("127.0.0.1", options.port, kMaxRequestBody, settings);
  if (!server) return fail(server.error());
  auto backing = std::make_shared<Backing>(options.tokenLifetime);
  std::shared_ptr<Site> site(backing, &backing->site);

  Router router;
  addApiRoutes(router, site);
  addControlRoutes(router, site);
  router.route("/control/connections", [accepted](const HttpRequest& req, HttpResponse& res) {
    if (methodIs(req, res, "GET")) reply(res, Json{{"ok", true}, {"accepted", accepted->load()}});
  });
  (*server)->start(std::move(router));
  return std::unique_ptr<Devsite>(new Devsite(std::move(site), std::move(*server)));
}

std::string Devsite::baseURL() const {
  return "http://" + server_->address();
}

}  // namespace vsk::devsite
