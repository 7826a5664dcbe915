/*
 * Gives handlers their view of Beast's messages and chooses who answers a request. The path is
 * decoded once, at construction, while query parameters are searched anew at each call.
 * Dispatching runs the guard first, then the route's handler, the fallback or a plain 404, and
 * reports the time taken if a hook is set.
 */
#include "net/http.h"

namespace vsk {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies nothing: the result is good only while the message keeps that text unchanged.
std::string_view view(boost::beast::string_view s) {
  return {s.data(), s.size()};
}

}  // namespace

// Decodes in a single pass, so "%2541" gives "%41" and not "A".
std::string urlDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%41" passes (0 + 2 < 3) and gives 4 * 16 + 1 = 65,
    // "A"; in "%4" the percent sign is kept.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && s[i] == '+' ? ' ' : s[i]);
  }
  return out;
}

HttpRequest::HttpRequest(Message msg, bool bodyCut, uint64_t connection)
    : msg_(std::move(msg)), bodyCut_(bodyCut), connection_(connection) {
  auto target = view(msg_.target());
  // Cut at the "?" before decoding, so an escaped one stays in the path: "/a%3Fb?x=1" gives
  // "/a?b".
  path_ = urlDecode(target.substr(0, target.find('?')), false);
}

void HttpRequest::setBody(std::string body, bool bodyCut) {
  msg_.body() = std::move(body);
  bodyCut_ = bodyCut;
}

std::string_view HttpRequest::method() const {
  return view(msg_.method_string());
}

std::string_view HttpRequest::query() const {
  auto target = view(msg_.target());
  auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

std::string_view HttpRequest::header(std::string_view name) const {
  // find() gives the first of repeated fields, as the access check reads them.
  auto it = msg_.find(name);
  return it == msg_.end() ? std::string_view{} : view(it->value());
}

std::string HttpRequest::queryParam(std::string_view name) const {
  std::string_view q = query();
  while (!q.empty()) {
    auto amp = q.find('&');
    auto pair = q.substr(0, amp);
    // Pairs are split while still encoded, so "a=1%262&b=3" gives "1&2" for a.
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    auto eq = pair.find('=');
    auto key = urlDecode(pair.substr(0, eq), true);
    // A name without "=" gives "", the same as an absent one.
    if (key == name)
      return eq == std::string_view::npos ? "" : urlDecode(pair.substr(eq + 1), true);
  }
  return "";
}

void HttpResponse::setHeader(std::string_view name, std::string_view value) {
  msg_.set(name, value);
}

std::string_view HttpResponse::header(std::string_view name) const {
  auto it = msg_.find(name);
  return it == msg_.end() ? std::string_view{} : view(it->value());
}

void Router::route(std::string path, Handler h, AtOnce atOnce) {
  // Registering a path again replaces its earlier route.
  routes_[std::move(path)] = Route{std::move(h), std::move(atOnce)};
}

void Router::fallback(Handler h) {
  fallback_ = std::move(h);
}

void Router::guard(std::function<bool(const HttpRequest&, HttpResponse&)> g) {
  guard_ = std::move(g);
}

void Router::screen(Screen s) {
  screen_ = std::move(s);
}

void Router::after(AfterHook h) {
  after_ = std::move(h);
}

const Router::Route* Router::find(std::string_view path) const {
  auto it = routes_.find(path);
  // The pointer leads into the map, so the router must outlive its use.
  return it == routes_.end() ? nullptr : &it->second;
}

bool Router::answersAtOnce(const Route* route, const HttpRequest& req) {
  // The fallback (no route) and routes without a test count as not at once.
  return route && route->atOnce && route->atOnce(req);
}

void Router::dispatch(const Route* route, const HttpRequest& req, HttpResponse& res) const {
  if (!after_) return answer(route, req, res);
  auto start = std::chrono::steady_clock::now();
  answer(route, req, res);
  // Not reached when the handler throws: the exception goes on to the caller and the hook hears
  // nothing.
  after_(req, res, std::chrono::steady_clock::now() - start);
}

void Router::answer(const Route* route, const HttpRequest& req, HttpResponse& res) const {
  // Comes before the route is considered, so unknown paths are guarded too.
  if (guard_ && !guard_(req, res)) return;
  if (route) {
    route->handler(req, res);
  } else if (fallback_) {
    fallback_(req, res);
  } else {
    res.setStatus(404);
    res.setHeader("Content-Type", "text/plain; charset=utf-8");
    res.body() = "404 page not found\n";
  }
}

}  // namespace vsk
