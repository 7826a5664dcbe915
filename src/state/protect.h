// The stored form of the website tokens: "dp:" + base64 of the blob that the
// platform's per-user protection returns. Nothing is ever stored in plain form.
#pragma once

#include <string>
#include <string_view>

#include "os/ports.h"

namespace vsk {

// "" for empty text and for any failure.
std::string protect(ProtectPort& port, std::string_view text);
// "" when the value is not in protected form or cannot be turned back.
std::string unprotect(ProtectPort& port, std::string_view stored);

}  // namespace vsk
