// A scripted website: each endpoint answers from a queue (or a default), and
// every request is recorded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "base/json.h"
#include "os/ports.h"

namespace vsk::test {

// Stands in for the web port in unit tests. A test builds answers with the helpers, scripts them
// per endpoint, runs the code that calls post(), then checks what was sent. One mutex guards
// script and record, so post() may run on another thread than the test's.
inline WebAnswer answer(int status, const Json& body) {
  return WebAnswer{status, dumpJSON(body)};
}
inline WebAnswer okAnswer(Json body = Json::object()) {
  body["ok"] = true;
  return answer(200, body);
}
inline WebAnswer refusal(int status, const std::string& code, const std::string& message = "") {
  Json body{{"ok", false}, {"error", code}};
  if (!message.empty()) body["message"] = message;
  return answer(status, body);
}

class FakeWeb final : public WebPort {
 public:
  using Reply = std::function<std::optional<WebAnswer>(const WebRequest&)>;

  // Queues one answer for the endpoint ("heartbeat.php"); nullopt is a transport failure.
  void queue(const std::string& endpoint, std::optional<WebAnswer> a) {
    std::lock_guard lock(mu_);
    // Wrapped as a Reply, so fixed and computed answers share one queue and keep their order.
    queued_[endpoint].push_back([a](const WebRequest&) { return a; });
  }
  void queue(const std::string& endpoint, Reply r) {
    std::lock_guard lock(mu_);
    queued_[endpoint].push_back(std::move(r));
  }
  // Used when the endpoint's queue is empty.
  void byDefault(const std::string& endpoint, std::optional<WebAnswer> a) {
    std::lock_guard lock(mu_);
    defaults_[endpoint] = [a](const WebRequest&) { return a; };
  }
  void byDefault(const std::string& endpoint, Reply r) {
    std::lock_guard lock(mu_);
    defaults_[endpoint] = std::move(r);
  }

  std::optional<WebAnswer> post(const WebRequest& req) override {
    // Without a slash, rfind gives npos and npos + 1 is 0, so the whole URL is the name. A query
    // string stays part of it.
    std::string endpoint = req.url.substr(req.url.rfind('/') + 1);
    Reply r;
    {
      // The lock ends before the reply runs: a reply may call back into this object, and mu_ is
      // not recursive.
      std::lock_guard lock(mu_);
      requests_.push_back(req);
      auto& q = queued_[endpoint];
      if (!q.empty()) {
        r = q.front();
        q.pop_front();
      } else if (defaults_.contains(endpoint)) {
        r = defaults_[endpoint];
      }
    }
    // Nothing scripted looks like a transport failure, though the request is still recorded.
    if (!r) return std::nullopt;
    auto a = r(req);
    // Other statuses keep their body in the answer.
    if (a && req.onBody && a->status >= 200 && a->status < 300) {
      // In small pieces, so that whatever reads them meets every boundary.
      std::string_view body = a->body;
      body = body.substr(0, req.maxBody);
      // 12 bytes arrive as 5, 5 and 2; an empty body makes no call.
      for (size_t at = 0; at < body.size(); at += kPiece) req.onBody(body.substr(at, kPiece));
      a->body.clear();
    }
    return a;
  }
  static constexpr size_t kPiece = 5;

  std::vector<WebRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // The endpoints called, in order.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& r : requests_) out.push_back(r.url.substr(r.url.rfind('/') + 1));
    return out;
  }
  int count(const std::string& endpoint) const {
    int n = 0;
    // calls() takes mu_ itself, so it must not be held here.
    for (const auto& c : calls()) n += c == endpoint;
    return n;
  }
  void clear() {
    std::lock_guard lock(mu_);
    // Queued answers and defaults stay.
    requests_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Reply>> queued_;
  std::map<std::string, Reply> defaults_;
  std::vector<WebRequest> requests_;
};

inline std::string header(const WebRequest& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    // Case-sensitive; the first match wins.
    if (n == name) return v;
  }
  return "";
}

}  // namespace vsk::test
