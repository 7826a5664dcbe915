// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <bcrypt.h>

#include "os/win/win.h"

namespace vsk {

std::optional<std::string> BcryptCrypto::randomBytes(size_t n) {
  std::string out(n, '\0');
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                        static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return std::nullopt;
  return out;
}

std::optional<std::string> BcryptCrypto::sha256(std::string_view data) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    return std::nullopt;
  std::string out(32, '\0');
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
  // Hashed in pieces: one call takes at most 4 GiB.
  for (size_t pos = 0; ok && pos < data.size();) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size() - pos, 1u << 30));
    ok = BCRYPT_SUCCESS(::BCryptHashData(
        hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + pos)), chunk, 0));
    pos += chunk;
  }
  ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(out.data()), 32, 0));
  if (hash) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(alg, 0);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace vsk
