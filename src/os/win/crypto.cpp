// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "os/win/bind.h"
#include "os/win/handles.h"
#include "os/win/win.h"

namespace vsk {
namespace {

constexpr wchar_t kBcryptDll[] = L"bcrypt.dll";
// What a call gives when bcrypt.dll or the function cannot be bound.
constexpr NTSTATUS kNotBound = static_cast<NTSTATUS>(0xC0000139);  // STATUS_ENTRYPOINT_NOT_FOUND

// Calls the bcrypt.dll function `fn` bound by name, or gives kNotBound.
template <class F, class... A>
NTSTATUS bcrypt(F* fn, A... args) {
  return fn ? fn(args...) : kNotBound;
}

}  // namespace

namespace win {
void closeBcryptAlgorithm(BCRYPT_ALG_HANDLE h) {
  static auto* close = VSK_BIND(kBcryptDll, BCryptCloseAlgorithmProvider);
  bcrypt(close, h, 0UL);
}
void destroyBcryptHash(BCRYPT_HASH_HANDLE h) {
  static auto* destroy = VSK_BIND(kBcryptDll, BCryptDestroyHash);
  bcrypt(destroy, h);
}
void destroyBcryptKey(BCRYPT_KEY_HANDLE h) {
  static auto* destroy = VSK_BIND(kBcryptDll, BCryptDestroyKey);
  bcrypt(destroy, h);
}
}  // namespace win

std::optional<std::string> BcryptCrypto::randomBytes(size_t n) {
  static auto* genRandom = VSK_BIND(kBcryptDll, BCryptGenRandom);
  std::string out(n, '\0');
  if (!BCRYPT_SUCCESS(bcrypt(genRandom, BCRYPT_ALG_HANDLE{}, reinterpret_cast<PUCHAR>(out.data()),
                             static_cast<ULONG>(n), ULONG{BCRYPT_USE_SYSTEM_PREFERRED_RNG})))
    return std::nullopt;
  return out;
}

std::optional<std::string> BcryptCrypto::sha256(std::string_view data) {
  static auto* openAlgorithm = VSK_BIND(kBcryptDll, BCryptOpenAlgorithmProvider);
  static auto* createHash = VSK_BIND(kBcryptDll, BCryptCreateHash);
  static auto* hashData = VSK_BIND(kBcryptDll, BCryptHashData);
  static auto* finishHash = VSK_BIND(kBcryptDll, BCryptFinishHash);
  win::BcryptAlgorithm alg;
  if (!BCRYPT_SUCCESS(bcrypt(openAlgorithm, alg.put(), BCRYPT_SHA256_ALGORITHM, LPCWSTR{}, 0UL)))
    return std::nullopt;
  win::BcryptHash hash;  // after the algorithm, so that it goes first
  if (!BCRYPT_SUCCESS(bcrypt(createHash, alg.get(), hash.put(), PUCHAR{}, 0UL, PUCHAR{}, 0UL, 0UL)))
    return std::nullopt;
  // Hashed in pieces: one call takes at most 4 GiB.
  for (size_t pos = 0; pos < data.size();) {
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size() - pos, 1u << 30));
    if (!BCRYPT_SUCCESS(bcrypt(hashData, hash.get(),
                               reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + pos)),
                               chunk, 0UL)))
      return std::nullopt;
    pos += chunk;
  }
  std::string out(32, '\0');
  if (!BCRYPT_SUCCESS(
          bcrypt(finishHash, hash.get(), reinterpret_cast<PUCHAR>(out.data()), 32UL, 0UL)))
    return std::nullopt;
  return out;
}

}  // namespace vsk
