// The error values that every fallible operation returns, and the result types
// built on them. Errors are sentences for people; a few fixed ones are told apart
// by kind rather than by text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vsk {

enum class ErrorKind {
  plain,     // a sentence, nothing more
  unlinked,  // the PC is not (or no longer) linked: do not retry
  declined,  // the person at the PC said no
  api,       // the website refused or answered something unusable
};

struct Error {
  ErrorKind kind = ErrorKind::plain;
  std::string text;  // lower-case first letter; shown through friendly()
  std::string code;  // api: the website's error code, "bad_response" or ""
  int status = 0;    // api: the HTTP status of the answer

  bool is(ErrorKind k) const { return kind == k; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error{ErrorKind::plain, std::move(text), {}, 0});
}
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected(std::move(e));
}

// Passing an error up. VSK_TRY(name, expr) declares `name` as the value of the
// Result that expr gives, or returns expr's error from the enclosing function;
// VSK_CHECK(expr) does the same for a result whose value is not needed.
#define VSK_TRY(var, expr)                                                \
  auto var##_result = (expr);                                             \
  if (!var##_result) return ::vsk::fail(std::move(var##_result.error())); \
  auto var = std::move(*var##_result)

#define VSK_CHECK(expr)                                                               \
  do {                                                                                \
    if (auto check_ = (expr); !check_) return ::vsk::fail(std::move(check_.error())); \
  } while (0)

inline Error errUnlinked() {
  return Error{ErrorKind::unlinked, "unlinked", {}, 0};
}
inline Error errDeclined() {
  return Error{ErrorKind::declined, "declined on this PC", {}, 0};
}
inline Error apiError(std::string code, std::string message, int status) {
  return Error{ErrorKind::api, std::move(message), std::move(code), status};
}

}  // namespace vsk
