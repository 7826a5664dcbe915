// Test data of any length whose bytes are not all alike.
#pragma once

#include <string>

namespace vsk::test {

// n bytes counting 0, 1, ... 250 and over again: every byte value but five, and
// no run that repeats at a power of two.
inline std::string patternBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

}  // namespace vsk::test
