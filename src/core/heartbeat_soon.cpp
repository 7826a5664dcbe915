#include "core/heartbeat_soon.h"

#include <chrono>

namespace vsk {

HeartbeatSoon::HeartbeatSoon(Clock& clock, std::function<void()> heartbeat, Spawn spawn)
    : clock_(clock), heartbeat_(std::move(heartbeat)), spawn_(std::move(spawn)) {}

void HeartbeatSoon::ask() {
  {
    std::lock_guard lock(mu_);
    asked_ = true;
    if (running_) return;
    running_ = true;
  }
  spawn_([this] { run(); });
}

void HeartbeatSoon::run() {
  for (;;) {
    clock_.sleepFor(std::chrono::seconds(1));
    {
      // Cleared before the status is read: a change after this point is not in
      // the heartbeat about to go, so it asks for the next one.
      std::lock_guard lock(mu_);
      asked_ = false;
    }
    heartbeat_();
    std::lock_guard lock(mu_);
    if (!asked_) {
      running_ = false;
      return;
    }
  }
}

}  // namespace vsk
