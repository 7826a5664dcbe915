// The HTTP server of the local API and of voskari-server: one listener,
// a few I/O threads for every connection and a small pool for route handlers.
// It bounds its connections and the time a client may take to send a request,
// but never the time a handler takes (a slow command on the local API must
// still complete). It knows nothing of what the routes serve. Where built with
// TLS (VSK_TLS: Linux, for voskari-server) it can speak HTTPS instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "net/http.h"

namespace vsk {

class TlsContextHolder;

// The server's own limits. The defaults are sized for the local API: one page
// (the dashboard or the setup page) that has a handful of requests open at once.
struct HttpServerSettings {
  // Threads that run the sockets: reads, writes, time-outs, accepting. Their work
  // is small and never waits on a handler; two keep serving while one is busy.
  int ioThreads = 2;
  // Threads that run route handlers, which may block for as long as a command
  // takes (a Wi-Fi scan, a confirmation dialog, an elevation prompt). A browser
  // opens at most six connections to one host, so the page can never have more
  // than six requests in flight; eight lets all six be held by slow commands and
  // still answers another caller (a second copy of the program asking this one to
  // quit). Requests beyond them wait their turn.
  int handlerThreads = 8;
  // Open connections at most. When a new one would pass the cap, one is closed
  // to make room, so that the page's own new requests are served: first, of the
  // connections whose requests the router's screen did not vouch for, the one
  // that has waited longest since its last answer, whether it is idle or still
  // sending a request (a caller that drips a body cannot hold the slots); then
  // the vouched connection idle the longest. A connection whose request is being
  // handled or answered is never closed, nor a vouched one still sending its
  // request; a new connection is turned away only when every open one is such.
  // Should accepting fail for want of descriptors, the cap drops for good to a
  // few below the connections open then, so that the rest of the program can
  // still open files and sockets.
  size_t maxConnections = 256;
  // From the first byte of a request to the end of its headers.
  std::chrono::milliseconds headerTime{5000};
  // A connection with no request under way: a new one before its first byte and
  // a kept-alive one between requests. Longer than the page's polls (every 2.5 s
  // and 6 s) so that they reuse their connections.
  std::chrono::milliseconds idleTime{10000};
  // The longest silence while a request body is being received.
  std::chrono::milliseconds bodyIdle{5000};
  // From the end of the headers to the end of the body, however steadily it
  // comes: a byte every few seconds never hits bodyIdle. The page's largest
  // body (64 KiB) takes milliseconds on loopback.
  std::chrono::milliseconds bodyTime{10000};
  // The longest stall while a reply is being sent.
  std::chrono::milliseconds sendIdle{10000};
  // The pause before accepting again after accepting failed (no descriptors
  // left, for one), so that a failing accept never turns into a busy loop.
  std::chrono::milliseconds acceptBackoff{50};
  // Told of every connection accepted (on an I/O thread; must not block). The
  // website (voskari-server --dev) counts them so that benchmarks see connection reuse.
  std::function<void()> onAccepted = {};
#if VSK_TLS
  // TLS on every connection, with the pair the holder has when it is accepted;
  // none: plain HTTP.
  std::shared_ptr<TlsContextHolder> tls = {};
#endif
};

class HttpServer {
 public:
  // Opens a listener on host:port (port 0: the system chooses). Request bodies
  // are kept up to keptBody bytes; the rest is read and dropped (bodyCut).
  [[nodiscard]] static Result<std::unique_ptr<HttpServer>> listen(
      const std::string& host, unsigned short port, size_t keptBody = kMaxKeptBody,
      const HttpServerSettings& settings = {});
  // Stops: the listener closes and open connections end. Handlers still running
  // finish in the background; their answers are dropped.
  ~HttpServer();
  // Stops gently, ahead of the destructor: the listener closes, idle
  // connections close at once, and requests already under way (one that has
  // reached the server but waits to be read included) are handled and
  // answered, each connection closing after its answer. Returns when all have
  // ended, or after `grace` at most.
  void stop(std::chrono::milliseconds grace);

  // "127.0.0.1:PORT"; an IPv6 address in brackets, "[::1]:PORT".
  std::string address() const;
  // Serves on background threads until the server object is destroyed or the
  // process ends.
  void start(Router router);

 private:
  struct Impl;
  explicit HttpServer(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace vsk
