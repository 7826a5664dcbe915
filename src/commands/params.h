// Reading a command's parameters: whole numbers with a range, flags, and texts
// cut to a byte limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"  // quoted

namespace vsk {

// A number, rounded to the nearest whole number (halves away from zero), within
// min..max; the default (when given) for a missing or null value.
[[nodiscard]] Result<int64_t> pInt(const Json& params, std::string_view key, int64_t min,
                                   int64_t max, std::optional<int64_t> def = std::nullopt);
// A JSON true or false; anything else is missing.
[[nodiscard]] Result<bool> pBool(const Json& params, std::string_view key);
// The text when the value is a JSON string, else "". Cut to at most maxBytes at
// a character boundary: a character that does not fit whole is left out, so the
// cut text is always valid UTF-8.
std::string pStr(const Json& params, std::string_view key, size_t maxBytes);

// Unicode code points in UTF-8 text.
size_t countChars(std::string_view utf8);

}  // namespace vsk
