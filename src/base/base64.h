// Standard base64 (RFC 4648 alphabet, "=" fill), as the stored tokens use it.
#pragma once

#include <string>
#include <string_view>

namespace vsk {

std::string base64Enc(std::string_view bytes);

struct Base64Decoded {
  std::string bytes;  // what was decoded before the first fault
  bool ok = false;    // the whole input was valid base64
};
// Decodes as far as the input is valid: the bytes of every complete group before
// the first bad character (or bad length) are kept, so a damaged value still
// gives what came before the damage.
Base64Decoded base64Dec(std::string_view text);

}  // namespace vsk
