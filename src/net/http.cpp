#include "net/http.h"

#include "base/text.h"

namespace vsk {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string urlDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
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

std::string HttpRequest::header(std::string_view name) const {
  auto it = headers.find(toLowerAscii(name));
  return it == headers.end() ? "" : it->second;
}

std::string HttpRequest::queryParam(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    auto eq = pair.find('=');
    auto key = urlDecode(pair.substr(0, eq), true);
    if (key == name)
      return eq == std::string_view::npos ? "" : urlDecode(pair.substr(eq + 1), true);
  }
  return "";
}

void HttpResponse::setHeader(std::string name, std::string value) {
  for (auto& [n, v] : headers) {
    if (equalsIgnoreCase(n, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

void Router::route(std::string path, Handler h, AtOnce atOnce) {
  routes_[std::move(path)] = Route{std::move(h), std::move(atOnce)};
}

void Router::fallback(Handler h) {
  fallback_ = std::move(h);
}

void Router::guard(std::function<bool(const HttpRequest&, HttpResponse&)> g) {
  guard_ = std::move(g);
}

void Router::dispatch(const HttpRequest& req, HttpResponse& res) const {
  if (guard_ && !guard_(req, res)) return;
  if (auto it = routes_.find(req.path); it != routes_.end()) {
    it->second.handler(req, res);
  } else if (fallback_) {
    fallback_(req, res);
  } else {
    res.status = 404;
    res.setHeader("Content-Type", "text/plain; charset=utf-8");
    res.body = "404 page not found\n";
  }
}

bool Router::answersAtOnce(const HttpRequest& req) const {
  auto it = routes_.find(req.path);
  return it != routes_.end() && it->second.atOnce && it->second.atOnce(req);
}

}  // namespace vsk
