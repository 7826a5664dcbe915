// UTF-8 and UTF-16 conversion at the Windows boundary (no Windows header here).
#pragma once

#include <string>
#include <string_view>

namespace vsk {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

}  // namespace vsk
