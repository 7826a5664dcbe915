/*
 * Gives the program random bytes and SHA-256 through OpenSSL, with an empty optional for a
 * failure. One call hashes data already in memory, while the stream class hashes it piece by piece
 * and keeps a single flag that stays false after the first failed step. Digests come back as 32
 * raw bytes, not as hex.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "os/posix/posix.h"

namespace vsk {

std::optional<std::string> OpenSslCrypto::randomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    return std::nullopt;
  return out;
}

std::optional<std::string> OpenSslCrypto::sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(digest), len);
}

namespace {

class OpenSslSha256 final : public Sha256Stream {
 public:
  OpenSslSha256() : ctx_(EVP_MD_CTX_new()) {
    // A context that could not be made leaves ok_ false, so add and finish fail without touching
    // the null pointer.
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }
  bool add(std::string_view piece) override {
    ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), piece.data(), piece.size()) == 1;
    return ok_;
  }
  std::optional<std::string> finish() override {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &len) != 1) return std::nullopt;
    ok_ = false;  // a context is finished once
    return std::string(reinterpret_cast<char*>(digest), len);
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<Sha256Stream> OpenSslCrypto::sha256Stream() {
  return std::make_unique<OpenSslSha256>();
}

}  // namespace vsk
