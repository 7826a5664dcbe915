// A small HTTP/1.1 client for the server tests: one request per connection,
// to a server on 127.0.0.1.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace vsk::server::test {

struct Reply {
  int status = 0;  // 0: no answer at all
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(std::string_view name) const;
  // The body as JSON; a discarded value when it is not JSON.
  Json json() const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// `base` is "http://127.0.0.1:PORT". A connection that fails or closes without
// an answer gives status 0.
Reply send(const std::string& base, const std::string& method, const std::string& target,
           const std::string& body = "", const Headers& headers = {});
// The same from the local address `from` (such as "127.0.0.2": all of
// 127.0.0.0/8 is loopback), so that tests can call as several clients.
Reply sendFrom(const std::string& from, const std::string& base, const std::string& method,
               const std::string& target, const std::string& body = "",
               const Headers& headers = {});

// POST /api/pc/<endpoint> with a JSON body, as the agent calls the website;
// the access token as a Bearer header when given.
Reply callPc(const std::string& base, const std::string& endpoint, const Json& body,
             const std::string& token = "");

}  // namespace vsk::server::test
