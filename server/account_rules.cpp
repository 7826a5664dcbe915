#include "server/account_rules.h"

namespace vsk::server {
namespace {

// Long enough that a guess at login (which is rate limited) has no chance;
// the upper bound keeps Argon2id's input to what a person types or pastes.
constexpr size_t kMinPassword = 8;
constexpr size_t kMaxPassword = 1024;

bool blankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
}

}  // namespace

std::optional<std::string> emailProblem(std::string_view email) {
  auto at = email.find('@');
  if (email.empty() || at == 0 || at == std::string_view::npos || at + 1 == email.size())
    return "\"" + std::string(email) + "\" is not an e-mail address";
  for (char c : email)
    if (blankOrControl(c)) return "an e-mail address has no blanks or control characters";
  if (email.size() > 254) return "an e-mail address has at most 254 characters";
  return std::nullopt;
}

std::optional<std::string> passwordProblem(std::string_view password) {
  if (password.size() < kMinPassword)
    return "a password needs at least " + std::to_string(kMinPassword) + " characters";
  if (password.size() > kMaxPassword)
    return "a password has at most " + std::to_string(kMaxPassword) + " characters";
  return std::nullopt;
}

}  // namespace vsk::server
