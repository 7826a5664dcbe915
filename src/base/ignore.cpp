#include "base/ignore.h"

#include <cinttypes>
#include <cstdio>

namespace vsk {

void noteIgnored(std::string_view why, std::string_view what) noexcept {
  // One call, so that the line is written whole among other threads' lines.
  std::fprintf(stderr, "ignored: %.*s: %.*s\n", static_cast<int>(why.size()), why.data(),
               static_cast<int>(what.size()), what.data());
}

void ignore(ErrorCode status, std::string_view why) noexcept {
  if (status.value == 0) return;
  char what[24];
  std::snprintf(what, sizeof what, "error %" PRIu32, status.value);
  noteIgnored(why, what);
}

}  // namespace vsk
