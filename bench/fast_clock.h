// A clock for benchmarks that runs the agent's real loop quickly: every wait and
// sleep takes a thousandth of its real time (a 5-second poll interval passes in
// 5 ms) and moves the clock by the whole of it, so a day of passes takes
// minutes. Not for tests: the real waits make its timing depend on the machine.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/time.h"

namespace vsk::bench {

class FastClock final : public Clock {
 public:
  static constexpr int kSpeedUp = 1000;

  Time now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  // Only this clock's own moves pass time, so both clocks move together.
  Instant steady() const override {
    std::lock_guard lock(mu_);
    return Instant{now_.time_since_epoch()};
  }
  void sleepFor(std::chrono::nanoseconds d) override {
    std::this_thread::sleep_for(d / kSpeedUp);
    move(d);
  }
  // A wait that becomes ready early moves the clock by the real time it took,
  // scaled up; one that runs out moves it by its whole time-out.
  bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               std::chrono::nanoseconds timeout, const std::function<bool()>& ready) override {
    const auto start = std::chrono::steady_clock::now();
    const bool done = cv.wait_for(lock, timeout / kSpeedUp, ready);
    const auto took = (std::chrono::steady_clock::now() - start) * kSpeedUp;
    move(done ? std::min<std::chrono::nanoseconds>(took, timeout) : timeout);
    return done;
  }

 private:
  void move(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

  mutable std::mutex mu_;
  Time now_{std::chrono::seconds(1'800'000'000)};
};

}  // namespace vsk::bench
