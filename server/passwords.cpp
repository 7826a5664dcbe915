/*
 * Makes and checks Argon2id password strings with libsodium. Since each string carries its own
 * cost, passwordMatches needs no PasswordCost and reads hashes of either kind.
 */
#include "server/passwords.h"

#include <sodium.h>

namespace vsk::server {

std::optional<std::string> hashPassword(std::string_view password, PasswordCost cost) {
  // sodium_init may be called repeatedly: it gives 1 when already started, and only a negative
  // result is a failure.
  if (sodium_init() < 0) return std::nullopt;
  bool owner = cost == PasswordCost::owner;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(
          out, password.data(), password.size(),
          owner ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_argon2id_OPSLIMIT_MIN,
          owner ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_argon2id_MEMLIMIT_MIN,
          crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;
  return std::string(out);
}

bool passwordMatches(const std::string& hash, std::string_view password) {
  if (sodium_init() < 0) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace vsk::server
