// The certificate and key the server shows to its clients, and the one place
// that says which pair new connections get. Linux only: the Windows agent
// serves loopback alone and has no TLS.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"

namespace boost::asio::ssl {
class context;
}

namespace vsk {

// One certificate chain with its private key, ready for handshakes: TLS 1.2 or
// newer, OpenSSL's default server ciphers, no renegotiation.
class TlsContext {
 public:
  // Reads both PEM files. Fails with one line saying which file and why:
  // unreadable, not a certificate or key, or a key that is not the
  // certificate's.
  [[nodiscard]] static Result<std::shared_ptr<TlsContext>> load(const std::string& certFile,
                                                                const std::string& keyFile);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  boost::asio::ssl::context& context() { return *ctx_; }

 private:
  TlsContext();
  std::unique_ptr<boost::asio::ssl::context> ctx_;
};

// The pair that the next connection gets. A connection keeps the pair it began
// with, so replacing it never disturbs one already open.
class TlsContextHolder {
 public:
  explicit TlsContextHolder(std::shared_ptr<TlsContext> first) : current_(std::move(first)) {}

  std::shared_ptr<TlsContext> current() const {
    std::lock_guard lock(mu_);
    return current_;
  }
  void replace(std::shared_ptr<TlsContext> next) {
    std::lock_guard lock(mu_);
    current_ = std::move(next);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<TlsContext> current_;
};

}  // namespace vsk
