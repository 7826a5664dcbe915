/*
 * Turns loose JSON members into checked values: the number and flag readers answer a missing or
 * wrong value with an error naming the key, while the text reader falls back to an empty string.
 */
#include "commands/params.h"

#include <cmath>
#include <cstdio>

#include "base/text.h"

namespace vsk {

Result<int64_t> pInt(const Json& params, std::string_view key, int64_t min, int64_t max,
                     std::optional<int64_t> def) {
  auto it = params.is_object() ? params.find(key) : params.end();
  if (!params.is_object() || it == params.end() || it->is_null()) {
    if (def) return *def;
    return fail("missing value " + quoted(key));
  }
  if (!it->is_number()) return fail("invalid value " + quoted(key));
  double v = it->get<double>();
  if (std::isnan(v)) return fail("invalid value " + quoted(key));
  double r = std::round(v);  // halves away from zero
  // Tested before the cast, because a double too large for the integer type must not be cast;
  // infinity ends here too. With 0 to 100, 100.4 rounds to 100 and passes, while 100.5 rounds to
  // 101 and fails.
  if (r < static_cast<double>(min) || r > static_cast<double>(max)) {
    return fail(std::string(key) + " must be between " + std::to_string(min) + " and " +
                std::to_string(max));
  }
  return static_cast<int64_t>(r);
}

Result<bool> pBool(const Json& params, std::string_view key) {
  if (auto b = memberBool(params, key)) return *b;
  return fail("missing value " + quoted(key));
}

std::string pStr(const Json& params, std::string_view key, size_t maxBytes) {
  return cutUtf8(memberString(params, key).value_or(""), maxBytes);
}

size_t countChars(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace vsk
