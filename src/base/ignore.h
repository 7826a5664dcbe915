// Dropping the outcome of a call on purpose, with the reason in words: a drop
// that failed leaves one line on standard error, so that a run started from a
// console or with its output captured (the tests) shows what went by. Not for
// failures that anybody acts on; those are passed up as Result.
//
// Voskari.exe is a GUI program: started from Explorer it has no standard error,
// and the line goes nowhere at no cost. Writing never throws and never
// allocates, so a drop is safe on any path, destructors included.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace vsk {

// "ignored: <why>: <what>" as one line on standard error.
void noteIgnored(std::string_view why, std::string_view what) noexcept;

template <class T>
void ignore(const Result<T>& result, std::string_view why) noexcept {
  if (!result) noteIgnored(why, result.error().text);
}

// A call that answers only whether it worked.
inline void ignore(bool worked, std::string_view why) noexcept {
  if (!worked) noteIgnored(why, "failed");
}

// A Windows error code as the ports hand it on: 0 is success.
struct ErrorCode {
  uint32_t value;
};
void ignore(ErrorCode status, std::string_view why) noexcept;

// A bare number says nothing of which values are failures: wrap it in
// ErrorCode, or use the overload of its own status type (HResult's is in
// os/com_port.h).
template <class N>
requires std::is_arithmetic_v<N>
void ignore(N, std::string_view) = delete;

}  // namespace vsk
