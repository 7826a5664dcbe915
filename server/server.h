// One running devsite: the site, its routes and the loopback server, put
// together the same way for the program and for tests.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "devsite/site.h"

namespace vsk {
class HttpServer;
}

namespace vsk::devsite {

struct DevsiteOptions {
  unsigned short port = 0;  // 0: the system chooses
  std::chrono::seconds tokenLifetime{3600};
};

class Devsite {
 public:
  // Listens on 127.0.0.1 only and serves on background threads until the
  // object goes (calls already running finish on their own).
  static Result<std::unique_ptr<Devsite>> start(const DevsiteOptions& options);
  ~Devsite();

  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string baseURL() const;
  Site& site() { return *site_; }

 private:
  Devsite(std::shared_ptr<Site> site, std::unique_ptr<HttpServer> server);
  std::shared_ptr<Site> site_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace vsk::devsite
