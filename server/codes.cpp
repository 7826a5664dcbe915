/*
 * Makes random hex text and pairing codes from the bytes of randomBytes, and brings typed codes to
 * one form. A failed random source ends each generator with nullopt, so no partly built code gets
 * out.
 */
#include "server/codes.h"

#include "base/hex.h"
#include "base/text.h"
#include "server/crypto.h"

namespace vsk::server {
namespace {

// One character of `alphabet`, every one equally likely: bytes that would
// favour the first characters are drawn again.
std::optional<char> randomChar(std::string_view alphabet) {
  // The largest multiple of the alphabet's size within 256. For 24 letters it is 240, so bytes 240
  // to 255 are drawn again; for 8 digits it is 256 and no byte is refused.
  const unsigned limit = 256 - 256 % alphabet.size();
  for (;;) {
    auto b = randomBytes(1);
    if (!b || b->size() != 1) return std::nullopt;
    unsigned v = static_cast<unsigned char>((*b)[0]);
    if (v < limit) return alphabet[v % alphabet.size()];
  }
}

}  // namespace

std::optional<std::string> randomHex(size_t bytes) {
  auto raw = randomBytes(bytes);
  if (!raw || raw->size() != bytes) return std::nullopt;
  return toHex(*raw);
}

std::optional<std::string> randomPairCode() {
  std::string code;
  for (int i = 0; i < 9; ++i) {
    if (i == 4) {
      code.push_back('-');
      continue;
    }
    auto c = randomChar(i < 4 ? kCodeLetters : kCodeDigits);
    if (!c) return std::nullopt;
    code.push_back(*c);
  }
  return code;
}

std::string normalPairCode(std::string_view typed) {
  auto code = trim(typed);
  for (auto& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return code;
}

}  // namespace vsk::server
