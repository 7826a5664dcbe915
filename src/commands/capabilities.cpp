/*
 * Keeps the probed names under one lock; hasCap searches a copy from caps(), so looking up a
 * single name can also run the probe.
 */
#include "commands/capabilities.h"

namespace vsk {

std::vector<std::string> Caps::caps() {
  std::lock_guard lock(mu_);
  const Instant now = clock_.steady();
  if (cached_.empty() || now - madeAt_ > std::chrono::seconds(300)) {
    cached_ = {"status"};
    for (auto& name : probe_()) cached_.push_back(std::move(name));
    madeAt_ = now;
  }
  return cached_;
}

bool Caps::hasCap(std::string_view name) {
  for (const auto& c : caps()) {
    if (c == name) return true;
  }
  return false;
}

}  // namespace vsk
