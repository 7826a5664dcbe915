// The Windows HTTPS client behind WebPort: WinHTTP with the system's proxy
// settings and roots, one session (and so one connection pool) per object. It
// only posts, and it decides nothing about what an answer means.
#pragma once

#include <memory>
#include <optional>

#include "os/ports.h"

namespace vsk {

// Thread-safe: several threads may post at once. The session opens at the first
// post and closes with the object, which must outlive every post in progress.
class WinHttpWeb final : public WebPort {
 public:
  WinHttpWeb();
  ~WinHttpWeb() override;
  WinHttpWeb(const WinHttpWeb&) = delete;
  WinHttpWeb& operator=(const WinHttpWeb&) = delete;

  [[nodiscard]] std::optional<WebAnswer> post(const WebRequest& req) override;

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace vsk
