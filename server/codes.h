// The secrets the website hands out: tokens and tickets as random hexadecimal
// text, and pairing codes that a person reads off the screen and types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsk::server {

// Letters and digits of pairing codes: none that can be taken for another
// (no I, O, 0 or 1).
inline constexpr std::string_view kCodeLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::string_view kCodeDigits = "23456789";

// `bytes` random bytes as lower-case hex; nullopt when the random source fails.
std::optional<std::string> randomHex(size_t bytes);

// A fresh code such as "KXPT-4829": four letters, a dash, four digits.
std::optional<std::string> randomPairCode();

// A code as typed, in the form codes are stored in: blanks around it dropped,
// letters in upper case.
std::string normalPairCode(std::string_view typed);

}  // namespace vsk::server
