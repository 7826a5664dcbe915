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
// UTF-16 of the text, bytes that are not valid UTF-8 as U+FFFD.
std::u16string toUtf16(std::string_view s);
// The text for a fixed field of Windows of fieldUnits UTF-16 units that ends in
// a zero: cut to leave room for the zero (never inside a character), and empty
// when the text holds a zero itself, which the field could not show.
std::u16string fieldText(std::string_view text, size_t fieldUnits);
// The text in double quotation marks, with a backslash before \ and " and control
// characters as \xNN.
std::string quoted(std::string_view text);
// A Windows path in double quotation marks, as a command line takes it: no
// escapes (a path cannot hold a quotation mark, and a backslash is a separator).
std::string quotedPath(std::string_view path);

}  // namespace vsk
