#include "state/protect.h"

#include "base/base64.h"

namespace vsk {

std::string protect(ProtectPort& port, std::string_view text) {
  if (text.empty()) return "";
  auto blob = port.protectBytes(text);
  if (!blob || blob->empty()) return "";
  return "dp:" + base64Enc(*blob);
}

std::string unprotect(ProtectPort& port, std::string_view stored) {
  if (stored.size() <= 3 || !stored.starts_with("dp:")) return "";
  // A damaged tail still leaves the bytes before it; the platform then refuses
  // the blob, which gives "".
  auto decoded = base64Dec(stored.substr(3));
  if (decoded.bytes.empty()) return "";
  auto plain = port.unprotectBytes(decoded.bytes);
  return plain ? *plain : "";
}

}  // namespace vsk
