/*
 * Formats a COM step and its status into a plain error, such as "Muting failed (0x80070005)".
 */
#include "controls/com.h"

#include <cstdio>

namespace vsk {

Error hrErr(const std::string& step, HResult hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(hr)));
  return Error{ErrorKind::plain, step + " failed (" + code + ")", {}, 0};
}

}  // namespace vsk
