// The agent loop's one-slot wake queue: a change that the website should see at
// once (linking, logging out, settings, pause) cuts the loop's wait short.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/time.h"

namespace vsk {

class WakeQueue {
 public:
  explicit WakeQueue(Clock& clock) : clock_(clock) {}
  // Never blocks; a second wake while one waits is dropped.
  void wake();
  // Waits for the time-out or a wake, whichever comes first, and takes the wake.
  // True when woken.
  bool waitKick(std::chrono::nanoseconds timeout);

 private:
  Clock& clock_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
};

}  // namespace vsk
