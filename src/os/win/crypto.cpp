// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <memory>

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
}  // namespace win

std::optional<std::string> BcryptCrypto::randomBytes(size_t n) {
  static auto* genRandom = VSK_BIND(kBcryptDll, BCryptGenRandom);
  std::string out(n, '\0');
  if (!BCRYPT_SUCCESS(bcrypt(genRandom, BCRYPT_ALG_HANDLE{}, reinterpret_cast<PUCHAR>(out.data()),
                             static_cast<ULONG>(n), ULONG{BCRYPT_USE_SYSTEM_PREFERRED_RNG})))
    return std::nullopt;
  return out;
}

namespace {

// The hash handle needs its algorithm handle for as long as it lives.
class BcryptSha256 final : public Sha256Stream {
 public:
  BcryptSha256() {
    static auto* openAlgorithm = VSK_BIND(kBcryptDll, BCryptOpenAlgorithmProvider);
    static auto* createHash = VSK_BIND(kBcryptDll, BCryptCreateHash);
    ok_ = BCRYPT_SUCCESS(
              bcrypt(openAlgorithm, alg_.put(), BCRYPT_SHA256_ALGORITHM, LPCWSTR{}, 0UL)) &&
          BCRYPT_SUCCESS(
              bcrypt(createHash, alg_.get(), hash_.put(), PUCHAR{}, 0UL, PUCHAR{}, 0UL, 0UL));
  }
  bool add(std::string_view piece) override {
    static auto* hashData = VSK_BIND(kBcryptDll, BCryptHashData);
    // In pieces: one call takes at most 4 GiB.
    for (size_t pos = 0; ok_ && pos < piece.size();) {
      ULONG chunk = static_cast<ULONG>(std::min<size_t>(piece.size() - pos, 1u << 30));
      ok_ = BCRYPT_SUCCESS(bcrypt(hashData, hash_.get(),
                                  reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data() + pos)),
                                  chunk, 0UL));
      pos += chunk;
    }
    return ok_;
  }
  std::optional<std::string> finish() override {
    static auto* finishHash = VSK_BIND(kBcryptDll, BCryptFinishHash);
    std::string out(32, '\0');
    if (!ok_ || !BCRYPT_SUCCESS(bcrypt(finishHash, hash_.get(),
                                       reinterpret_cast<PUCHAR>(out.data()), 32UL, 0UL)))
      return std::nullopt;
    ok_ = false;  // a hash object is finished once
    return out;
  }

 private:
  win::BcryptAlgorithm alg_;
  win::BcryptHash hash_;  // after the algorithm, so that it goes first
  bool ok_ = false;
};

}  // namespace

std::optional<std::string> BcryptCrypto::sha256(std::string_view data) {
  BcryptSha256 hash;
  if (!hash.add(data)) return std::nullopt;
  return hash.finish();
}

std::unique_ptr<Sha256Stream> BcryptCrypto::sha256Stream() {
  return std::make_unique<BcryptSha256>();
}

}  // namespace vsk
