/*
 * Turns secrets, command parameters and logins into the forms kept or compared, without any shared
 * state.
 */
#include "server/storage/storage.h"

#include "base/hex.h"
#include "base/text.h"
#include "server/crypto.h"

namespace vsk::server {

std::optional<std::string> secretHash(std::string_view secret) {
  auto digest = sha256(secret);
  if (!digest) return std::nullopt;
  return toHex(*digest);
}

std::optional<Json> paramsWithoutSecrets(const Json& params) {
  // The key's presence decides, so even an empty password is replaced.
  if (!params.is_object() || !params.contains("password")) return std::nullopt;
  Json kept = params;
  kept["password"] = "(hidden)";
  return kept;
}

std::string loginKey(std::string_view login) {
  return toLowerAscii(trim(login));
}

}  // namespace vsk::server
