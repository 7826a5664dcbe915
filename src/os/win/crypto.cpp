// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "os/win/handles.h"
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
  win::BcryptAlgorithm alg;
  if (!BCRYPT_SUCCESS(
          ::BCryptOpenAlgorithmProvider(alg.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    return std::nullopt;
  win::BcryptHash hash;  // after the algorithm, so that it goes first
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(alg.get(), hash.put(), nullptr, 0, nullptr, 0, 0)))
    return std::nullopt;
  // Hashed in pieces: one call takes at most 4 GiB.
  for (size_t pos = 0; pos < data.size();) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size() - pos, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptHashData(
            hash.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + pos)), chunk, 0)))
      return std::nullopt;
    pos += chunk;
  }
  std::string out(32, '\0');
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash.get(), reinterpret_cast<PUCHAR>(out.data()), 32, 0)))
    return std::nullopt;
  return out;
}

}  // namespace vsk
