#include "server/api_keys.h"

#include "server/codes.h"

namespace vsk::server {
namespace {

// 192 random bits, shown as 48 hex digits after the prefix that tells a
// reader what the text is: never guessed, so keys need no guessing limit.
constexpr size_t kApiKeyBytes = 24;

}  // namespace

Result<IssuedKey> issueApiKey(Storage& storage, int64_t account, const std::string& label,
                              Time now) {
  // A clash of 192 random bits is not expected; a few tries cost nothing.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto random = randomHex(kApiKeyBytes);
    if (!random) return fail("the random source failed");
    std::string key = kApiKeyPrefix + *random;
    auto hash = secretHash(key);
    if (!hash) return fail("cannot hash the key");
    VSK_TRY(id, storage.addApiKey(account, *hash, label, now));
    if (id) return IssuedKey{*id, std::move(key)};
    VSK_TRY(owner, storage.account(account));
    if (!owner) return fail("no such account");
  }
  return fail("cannot keep the key");
}

}  // namespace vsk::server
