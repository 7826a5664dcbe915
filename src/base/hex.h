// Lower-case hexadecimal text of bytes, high nibble first.
#pragma once

#include <string>
#include <string_view>

namespace vsk {

std::string toHex(std::string_view bytes);

}  // namespace vsk
