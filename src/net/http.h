// The plain request and reply that route handlers see, and the router that picks
// a handler by exact path. Nothing here knows about sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vsk {

struct HttpRequest {
  std::string method;
  std::string path;                            // without the query, percent-decoded
  std::string query;                           // raw, without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // kept up to the server's limit
  bool bodyCut = false;                        // the body was longer than what was kept
  uint64_t connection = 0;                     // the same for requests on one connection

  // "" when absent.
  std::string header(std::string_view name) const;
  // The first value of a query parameter, decoded; "" when absent.
  std::string queryParam(std::string_view name) const;
};

// Request bodies are kept up to one byte past the largest limit any route
// applies, so that "too long" can still be told apart.
inline constexpr size_t kMaxKeptBody = 64 * 1024 + 1;

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool closeWithoutAnswer = false;  // hang up instead of answering

  void setHeader(std::string name, std::string value);
};

using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Tells whether a request is answered at once: by a handler that only reads
// what is in memory, so the server runs it where it read the request instead of
// handing it to the handler pool.
using AtOnce = std::function<bool(const HttpRequest&)>;

class Router {
 public:
  void route(std::string path, Handler h, AtOnce atOnce = {});
  // Runs for every path without a route of its own.
  void fallback(Handler h);
  // Runs before any handler; when it gives false, its reply stands.
  void guard(std::function<bool(const HttpRequest&, HttpResponse&)> g);
  void dispatch(const HttpRequest& req, HttpResponse& res) const;
  bool answersAtOnce(const HttpRequest& req) const;

 private:
  struct Route {
    Handler handler;
    AtOnce atOnce;
  };
  std::map<std::string, Route, std::less<>> routes_;
  Handler fallback_;
  std::function<bool(const HttpRequest&, HttpResponse&)> guard_;
};

// Percent-decoding ("+" as a blank when asked); invalid escapes stay as they are.
std::string urlDecode(std::string_view s, bool plusIsSpace);

}  // namespace vsk
