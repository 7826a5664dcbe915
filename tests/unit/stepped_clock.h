// A clock for tests where several threads wait: time stands still until the test
// moves it, sleepers wake when it passes their moment, and the test can wait
// until a number of threads are blocked on the clock before moving it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/time.h"

namespace vsk::test {

class SteppedClock final : public Clock {
 public:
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
    std::unique_lock lock(mu_);
    const Time until = now_ + d;
    ++blocked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= until; });
    --blocked_;
    changed_.notify_all();
  }
  bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               std::chrono::nanoseconds timeout, const std::function<bool()>& ready) override {
    const Time until = now() + timeout;
    enter(+1);
    bool done = false;
    while (true) {
      if (ready()) {
        done = true;
        break;
      }
      if (now() >= until) break;
      // Short real waits only to look again; the outcome depends on the
      // stepped time alone.
      cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    enter(-1);
    return done;
  }

  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
    changed_.notify_all();
  }
  // Returns once at least n threads sleep or wait on this clock.
  void awaitBlocked(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return blocked_ >= n; });
  }

 private:
  void enter(int d) {
    std::lock_guard lock(mu_);
    blocked_ += d;
    changed_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable changed_;
  Time now_{std::chrono::seconds(1'800'000'000)};
  int blocked_ = 0;
};

}  // namespace vsk::test
