// Small text helpers shared by every layer: trimming, case-insensitive comparison
// and cutting UTF-8 text by bytes.
#pragma once

#include <string>
#include <string_view>

namespace vsk {

// Removes Unicode white space (as ASCII and the common UTF-8 spaces) at both ends.
std::string trim(std::string_view s);
std::string toLowerAscii(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
// At most maxBytes of the text, cut at a character boundary: a character that
// does not fit whole is left out, so valid UTF-8 stays valid.
std::string cutUtf8(std::string s, size_t maxBytes);
// Replaces bytes that are not valid UTF-8 with U+FFFD.
std::string validUtf8(std::string_view s);
// The text in double quotation marks, with a backslash before \ and " and control
// characters as \xNN.
std::string quoted(std::string_view text);

}  // namespace vsk
