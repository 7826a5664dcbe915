// The request and reply that route handlers see, and the router that picks a
// handler by exact path. Both are Beast's own messages, read and written in
// place; nothing here knows about sockets.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace vsk {

// A parsed request: Beast's message, with the path decoded once and what the
// server learnt while reading it.
class HttpRequest {
 public:
  using Message = boost::beast::http::request<boost::beast::http::string_body>;

  HttpRequest() = default;
  // Takes the message over. bodyCut: the body was longer than what was kept.
  // connection: the same for requests on one connection.
  explicit HttpRequest(Message msg, bool bodyCut = false, uint64_t connection = 0);

  const Message& message() const { return msg_; }
  std::string_view method() const;
  // Without the query, percent-decoded.
  const std::string& path() const { return path_; }
  // Raw, without "?".
  std::string_view query() const;
  // The first value of a header, its name compared without case; "" when absent.
  std::string_view header(std::string_view name) const;
  // The first value of a query parameter, decoded; "" when absent.
  std::string queryParam(std::string_view name) const;
  // Kept up to the server's limit.
  const std::string& body() const { return msg_.body(); }
  bool bodyCut() const { return bodyCut_; }
  uint64_t connection() const { return connection_; }
  // The address of the connection's other end ("" when unknown), as the
  // server's socket sees it: a proxy's, when a proxy is in front.
  const std::string& peer() const { return peer_; }
  void setPeer(std::string peer) { peer_ = std::move(peer); }

  // The body, once it is in: the server looks at a request's header before it
  // reads any of the body.
  void setBody(std::string body, bool bodyCut);

 private:
  Message msg_;
  std::string path_;
  bool bodyCut_ = false;
  uint64_t connection_ = 0;
  std::string peer_;
};

// Request bodies are kept up to one byte past the largest limit any route
// applies, so that "too long" can still be told apart.
inline constexpr size_t kMaxKeptBody = 64 * 1024 + 1;

// The reply under construction: Beast's message, which the server sends as it
// is (adding only Content-Length and the connection's keep-alive).
class HttpResponse {
 public:
  using Message = boost::beast::http::response<boost::beast::http::string_body>;

  HttpResponse() : msg_(boost::beast::http::status::ok, 11) {}

  int status() const { return static_cast<int>(msg_.result_int()); }
  void setStatus(int status) { msg_.result(static_cast<unsigned>(status)); }
  // Replaces every earlier value of the header.
  void setHeader(std::string_view name, std::string_view value);
  // "" when absent.
  std::string_view header(std::string_view name) const;
  std::string& body() { return msg_.body(); }
  const std::string& body() const { return msg_.body(); }
  // Hang up instead of answering.
  void closeWithoutAnswer() { hangUp_ = true; }
  bool hangsUp() const { return hangUp_; }

  Message& message() { return msg_; }

 private:
  Message msg_;
  bool hangUp_ = false;
};

using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

// What a look at a request's header alone decides, before any of its body is
// read: a caller that may not be served cannot hold a connection by sending a
// body slowly.
enum class Admission {
  // The reply written by the screen goes out at once; the body is never read.
  refused,
  // Served. At the connection cap, its connection may be closed to make room
  // while its request is still coming in.
  admitted,
  // Served, and its connection is kept over those that have shown nothing: the
  // request carries what only the server's own page knows.
  vouched,
};
// Runs on the server's I/O thread for every request, with the header in and no
// body (body() is empty): it must answer from memory, without blocking.
// Headers it sets stay on the reply, refused or not.
using Screen = std::function<Admission(const HttpRequest& head, HttpResponse& res)>;

// Tells whether a request is answered at once: by a handler that only reads
// what is in memory, so the server runs it where it read the request instead of
// handing it to the handler pool.
using AtOnce = std::function<bool(const HttpRequest&)>;

// Told of each request once its reply is made, with the time the guard and
// handler took: for a log of requests.
using AfterHook = std::function<void(const HttpRequest&, const HttpResponse&,
                                     std::chrono::steady_clock::duration took)>;

class Router {
 public:
  struct Route {
    Handler handler;
    AtOnce atOnce;
  };

  void route(std::string path, Handler h, AtOnce atOnce = {});
  // Runs for every path without a route of its own.
  void fallback(Handler h);
  // Runs before any handler; when it gives false, its reply stands.
  void guard(std::function<bool(const HttpRequest&, HttpResponse&)> g);
  // Runs on every request's header before the body is read; without one, every
  // request is admitted.
  void screen(Screen s);
  // Runs after every dispatched request, on the thread that answered it.
  void after(AfterHook h);
  Admission screenHeader(const HttpRequest& head, HttpResponse& res) const {
    return screen_ ? screen_(head, res) : Admission::admitted;
  }

  // The route of a path; nullptr when the fallback answers. Looked up once per
  // request: the server asks whether it answers at once, then runs it.
  const Route* find(std::string_view path) const;
  static bool answersAtOnce(const Route* route, const HttpRequest& req);
  void dispatch(const Route* route, const HttpRequest& req, HttpResponse& res) const;
  void dispatch(const HttpRequest& req, HttpResponse& res) const {
    dispatch(find(req.path()), req, res);
  }

 private:
  void answer(const Route* route, const HttpRequest& req, HttpResponse& res) const;

  std::map<std::string, Route, std::less<>> routes_;
  Handler fallback_;
  std::function<bool(const HttpRequest&, HttpResponse&)> guard_;
  Screen screen_;
  AfterHook after_;
};

// Percent-decoding ("+" as a blank when asked); invalid escapes stay as they are.
std::string urlDecode(std::string_view s, bool plusIsSpace);

}  // namespace vsk
