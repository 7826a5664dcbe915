// Fault switches for tests: the next N calls of one website endpoint fail in a
// chosen way. Holds no lock of its own; the site keeps it under its lock.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vsk::server {

enum class FaultMode {
  none,
  serverError,  // HTTP 500 with a plain-text body
  garbage,      // HTTP 200 with a body that is not JSON
  slow,         // the answer comes only after a delay
  drop,         // the connection is closed without an answer
};

// "500", "garbage", "slow", "drop", "none"; nullopt for anything else.
std::optional<FaultMode> faultModeNamed(std::string_view name);

struct Fault {
  FaultMode mode = FaultMode::none;
  std::chrono::milliseconds delay{0};  // slow only
};

class FaultTable {
 public:
  // Arms `fault` for the next `count` calls of `endpoint`; mode none or a count
  // below 1 disarms it.
  void arm(const std::string& endpoint, Fault fault, int count);
  // The fault for one call of `endpoint`, used up by this call.
  Fault take(std::string_view endpoint);
  // Whether a call of `endpoint` would meet a fault now; none is used up.
  bool armed(std::string_view endpoint) const;

 private:
  struct Armed {
    Fault fault;
    int left = 0;
  };
  std::map<std::string, Armed, std::less<>> armed_;
};

}  // namespace vsk::server
