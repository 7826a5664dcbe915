// The Windows HTTPS client behind WebPort: WinHTTP with the system's roots, and
// the proxy that HTTPS_PROXY / HTTP_PROXY / NO_PROXY name, or the system's proxy
// settings when they name none. It only posts, and it decides nothing about what
// an answer means.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "os/ports.h"

namespace vsk {

// Thread-safe: several threads may post at once. Sessions open at the first post
// that needs them and close with the object, which must outlive every post in
// progress.
class WinHttpWeb final : public WebPort {
 public:
  explicit WinHttpWeb(const EnvPort& env);
  ~WinHttpWeb() override;
  WinHttpWeb(const WinHttpWeb&) = delete;
  WinHttpWeb& operator=(const WinHttpWeb&) = delete;

  [[nodiscard]] std::optional<WebAnswer> post(const WebRequest& req) override;

 private:
  std::optional<WebAnswer> send(const WebRequest& req);
  std::string proxyVariable(const char* upper, const char* lower) const;

  const EnvPort& env_;  // the proxy variables, read at every post
  struct Sessions;
  std::unique_ptr<Sessions> sessions_;
};

}  // namespace vsk
