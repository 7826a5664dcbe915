/*
 * Keeps the wake in a flag, so that one sent before the wait begins still ends it.
 */
#include "core/wake.h"

namespace vsk {

void WakeQueue::wake() {
  {
    std::lock_guard lock(mu_);
    pending_ = true;
  }
  cv_.notify_all();
}

bool WakeQueue::waitKick(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mu_);
  bool woken = clock_.waitFor(cv_, lock, timeout, [this] { return pending_; });
  pending_ = false;
  return woken;
}

}  // namespace vsk
