// What every site call gives: the answer's members besides "ok", or a refusal
// with its HTTP status, machine-readable code and sentence for people.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "base/json.h"

namespace vsk::server {

struct Refusal {
  int status = 400;
  std::string code;
  std::string message;
};

using Answer = std::expected<Json, Refusal>;

inline std::unexpected<Refusal> refuse(int status, std::string code, std::string message) {
  return std::unexpected(Refusal{status, std::move(code), std::move(message)});
}
inline std::unexpected<Refusal> badRequest(std::string message) {
  return refuse(400, "bad_request", std::move(message));
}

}  // namespace vsk::server
