// One running voskari-server: the site over its storage, its routes and the
// HTTP listener, put together the same way for the program and for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "server/owner_site.h"
#include "server/site.h"
#include "server/storage/storage.h"

namespace vsk {
class HttpServer;
class TlsContextHolder;
}  // namespace vsk

namespace vsk::server {

struct ServerOptions {
  std::string listen = "127.0.0.1";
  unsigned short port = 0;  // 0: the system chooses
  std::chrono::seconds tokenLifetime{3600};
  // The control API with its fault switches, and the seeded accounts.
  bool dev = false;
  // People may sign up for an owner account themselves; the owner pages that
  // offer it come with the owner API.
  bool signup = false;
  // A TLS proxy on loopback is in front: X-Forwarded-For from a loopback
  // peer names the client.
  bool behindProxy = false;
  // How much of each PC's command history is kept.
  HistoryPolicy history = {};
  // A line per request on standard error (request_log.h).
  bool logRequests = false;
  // Serve HTTPS with the holder's certificate; null: plain HTTP.
  std::shared_ptr<TlsContextHolder> tls = nullptr;
  // Connections open at once; 0: as many as the limit on open files allows
  // (open_files.h).
  size_t maxConnections = 0;
  // The site's clock; null for the system's. Tests give a fake one.
  Clock* clock = nullptr;
};

class Server {
 public:
  // Listens and serves on background threads until the object goes (calls
  // already running finish on their own, the storage kept alive for them);
  // what the storage holds back is written when it goes.
  [[nodiscard]] static Result<std::unique_ptr<Server>> start(const ServerOptions& options,
                                                             std::unique_ptr<Storage> storage);
  ~Server();

  // Stops gently before the object goes: no new connections, idle ones closed,
  // the requests under way answered within `grace`.
  void stop(std::chrono::milliseconds grace);

  // "http://ADDR:PORT" (or "https://"), without a trailing slash.
  std::string baseURL() const;
  Site& site() { return *site_; }
  OwnerSite& owner() { return *owner_; }

 private:
  Server(std::shared_ptr<Site> site, std::shared_ptr<OwnerSite> owner,
         std::shared_ptr<Storage> storage, std::unique_ptr<HttpServer> server);
  void pruneHistory(HistoryPolicy policy);

  std::shared_ptr<Site> site_;
  std::shared_ptr<OwnerSite> owner_;
  std::shared_ptr<Storage> storage_;
  std::unique_ptr<HttpServer> server_;
  // Prunes the history at the start and then every hour until the server goes.
  std::mutex pruneMu_;
  std::condition_variable stopPruning_;
  bool stopping_ = false;
  std::thread pruner_;
  bool tls_ = false;
};

}  // namespace vsk::server
