/*
 * Turns each byte into two digits; reading it as unsigned keeps the table index within 0 to 15.
 */
#include "base/hex.h"

namespace vsk {

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

}  // namespace vsk
