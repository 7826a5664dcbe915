// Password hashes: Argon2id strings from libsodium, which carry their own salt
// and cost, and the constant-time check of a typed password against one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsk::server {

enum class PasswordCost {
  owner,  // libsodium's interactive limits: for accounts people use
  dev,    // the least Argon2id allows: for the seeded accounts of --dev only,
          // whose passwords are public anyway, so that tests start quickly
};

// nullopt when libsodium cannot start or runs out of memory.
std::optional<std::string> hashPassword(std::string_view password, PasswordCost cost);
bool passwordMatches(const std::string& hash, std::string_view password);

}  // namespace vsk::server
