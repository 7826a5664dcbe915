// The loopback HTTP server: one listener, one thread per connection, no time-outs
// of its own (a slow command on the local API must still complete).
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "local/http.h"

namespace vsk {

class HttpServer {
 public:
  // Opens a listener on host:port (port 0: the system chooses). Request bodies
  // are kept up to keptBody bytes; the rest is read and dropped (bodyCut).
  [[nodiscard]] static Result<std::unique_ptr<HttpServer>> listen(const std::string& host,
                                                                  unsigned short port,
                                                                  size_t keptBody = kMaxKeptBody);
  ~HttpServer();

  // "127.0.0.1:PORT".
  std::string address() const;
  // Serves on a background thread until the process ends.
  void start(Router router);

 private:
  struct Impl;
  explicit HttpServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace vsk
