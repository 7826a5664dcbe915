/*
 * Seeds a fixed set of development accounts, skipping each e-mail that storage already holds, so a
 * repeated run leaves existing accounts untouched.
 */
#include "server/accounts.h"

#include "server/passwords.h"

namespace vsk::server {

Result<void> seedDevAccounts(Storage& storage) {
  const AccountRecord seeded[] = {
      {0, "demo@example.com", "demo", "Demo User", "", false},
      {0, "pairing@example.com", "pairing", "Pairing User", "", true},
  };
  // Taken by copy, because the hash is filled in below.
  for (auto a : seeded) {
    VSK_TRY(found, storage.findAccount(a.email));
    if (found) continue;
    auto hash = hashPassword(kDevPassword, PasswordCost::dev);
    if (!hash) return fail("cannot hash the seeded accounts' password");
    a.passwordHash = *hash;
    VSK_CHECK(storage.addAccount(a));
  }
  return {};
}

}  // namespace vsk::server
