#include "devsite/accounts.h"

#include <array>

#include "base/text.h"

namespace vsk::devsite {
namespace {

const std::array<Account, 2>& seeded() {
  static const std::array<Account, 2> accounts{{
      {"demo@example.com", "demo", "demo-password", "Demo User", false},
      {"pairing@example.com", "pairing", "demo-password", "Pairing User", true},
  }};
  return accounts;
}

}  // namespace

const Account* findAccount(std::string_view login) {
  auto wanted = trim(login);
  if (wanted.empty()) return nullptr;
  for (const auto& a : seeded()) {
    if (equalsIgnoreCase(a.email, wanted) || equalsIgnoreCase(a.userName, wanted)) return &a;
  }
  return nullptr;
}

}  // namespace vsk::devsite
