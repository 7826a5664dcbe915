/*
 * Wraps OpenSSL's random generator and one-shot digest, turning their status codes into nullopt.
 */
#include "server/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace vsk::server {

std::optional<std::string> randomBytes(size_t n) {
  std::string out(n, '\0');
  // Success is exactly 1; failure can be 0 or -1, so a test for non-zero would not do. The count
  // is passed as an int, so n must fit one.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    return std::nullopt;
  return out;
}

std::optional<std::string> sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(digest), len);
}

}  // namespace vsk::server
