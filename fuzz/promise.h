// The fuzz targets' own oracle: a promise of the product that an input broke
// stops the run the way a sanitizer report does, so that libFuzzer keeps the
// input. Not for product code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

#include "base/text.h"

namespace vsk::fuzz {

inline void promise(bool kept, const char* what,
                    std::source_location at = std::source_location::current()) {
  if (kept) return;
  std::fprintf(stderr, "broken promise: %s (%s:%u)\n", what, at.file_name(),
               static_cast<unsigned>(at.line()));
  std::abort();
}

inline bool isUtf8(std::string_view s) {
  return validUtf8(s) == s;
}

// A target's input as "first line" and "the rest": the line names what is read
// (a route, an endpoint, a command), the rest is the text read.
struct Framed {
  std::string_view head;
  std::string_view body;
};
inline Framed frame(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  auto nl = all.find('\n');
  if (nl == std::string_view::npos) return {all, {}};
  return {all.substr(0, nl), all.substr(nl + 1)};
}

// The entry of `names` that `head` spells; any other head still picks one (by its
// first byte), so that mutated heads keep exercising the readers.
template <class Names>
size_t pick(std::string_view head, const Names& names) {
  for (size_t i = 0; i < std::size(names); ++i) {
    if (head == names[i]) return i;
  }
  return head.empty() ? 0 : static_cast<unsigned char>(head[0]) % std::size(names);
}

}  // namespace vsk::fuzz
