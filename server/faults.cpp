/*
 * Keeps, per endpoint, a fault and the number of calls it still applies to. An entry exists only
 * while calls are left, which is why armed can test for presence alone.
 */
#include "server/faults.h"

namespace vsk::server {

std::optional<FaultMode> faultModeNamed(std::string_view name) {
  if (name == "none") return FaultMode::none;
  if (name == "500") return FaultMode::serverError;
  if (name == "garbage") return FaultMode::garbage;
  if (name == "slow") return FaultMode::slow;
  if (name == "drop") return FaultMode::drop;
  return std::nullopt;
}

void FaultTable::arm(const std::string& endpoint, Fault fault, int count) {
  if (fault.mode == FaultMode::none || count < 1) {
    armed_.erase(endpoint);
    return;
  }
  armed_[endpoint] = Armed{fault, count};
}

bool FaultTable::armed(std::string_view endpoint) const {
  return armed_.find(endpoint) != armed_.end();
}

Fault FaultTable::take(std::string_view endpoint) {
  auto it = armed_.find(endpoint);
  if (it == armed_.end()) return {};
  Fault f = it->second.fault;
  // With a count of 2, the first call leaves 1 and the second erases the entry; a third gets a
  // default Fault, whose mode is none.
  if (--it->second.left <= 0) armed_.erase(it);
  return f;
}

}  // namespace vsk::server
