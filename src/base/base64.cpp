/*
 * Turns bytes into base64 text and back, working on 24 bits at a time: three bytes on one side,
 * four characters of 6 bits on the other. The encoder fills a short last group with "="; the
 * decoder strips line breaks first, then checks and decodes group by group. It returns at the
 * first fault with ok still false, so the bytes of earlier groups stay in the result.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace vsk {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Enc(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // For "Man" v is 0x4D616E, whose 6-bit parts 19, 22, 5 and 46 give "TWFu". The uint8_t casts
    // keep a negative char from setting the bits above its own.
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // "M" alone gives the parts 19 and 16, then fill: "TQ==".
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (rest == 2) v |= uint8_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Base64Decoded base64Dec(std::string_view text) {
  Base64Decoded out;
  // Line breaks are skipped, as standard decoders do.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean.push_back(c);
  }
  size_t i = 0;
  while (i < clean.size()) {
    std::array<int, 4> v{};
    size_t have = 0;  // data characters in this group
    size_t pads = 0;
    for (; have + pads < 4 && i < clean.size(); ++i) {
      char c = clean[i];
      if (c == '=') {
        if (have < 2) return out;  // fill can only follow two or three characters
        ++pads;
        continue;
      }
      if (pads > 0) return out;  // data after fill
      int x = valueOf(c);
      if (x < 0) return out;
      v[have++] = x;
    }
    if (have + pads < 4) return out;  // cut-off group
    uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.bytes.push_back(static_cast<char>(n >> 16));
    if (have >= 3) out.bytes.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (have == 4) out.bytes.push_back(static_cast<char>(n & 0xFF));
    if (pads > 0) {
      // Fill must end the text: "TQ==TWFu" yields "M" with ok false.
      out.ok = i == clean.size();
      return out;
    }
  }
  out.ok = true;
  return out;
}

}  // namespace vsk
