// The COM apartment of a worker thread. Controls that talk to COM objects run
// their work on a thread of its own that joins the multithreaded apartment
// first and leaves it at the end; off Windows both calls do nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/ignore.h"

namespace vsk {

// A COM status code: negative (bit 31 set) means the call failed; 0 (S_OK) and
// 1 (S_FALSE) are both success.
using HResult = int32_t;

inline constexpr HResult kOk = 0;

// A failed COM status dropped on purpose leaves its code on standard error
// (base/ignore.h).
inline void ignore(HResult hr, std::string_view why) noexcept {
  if (hr >= 0) return;
  char what[16];
  std::snprintf(what, sizeof what, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(hr)));
  noteIgnored(why, what);
}

class ComPort {
 public:
  virtual ~ComPort() = default;
  // CoInitializeEx(NULL, COINIT_MULTITHREADED) on the calling thread.
  [[nodiscard]] virtual HResult enterApartment() = 0;
  // CoUninitialize on the calling thread; only after a successful enterApartment.
  virtual void leaveApartment() = 0;
};

}  // namespace vsk
