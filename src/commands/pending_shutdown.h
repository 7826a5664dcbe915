// The planned shutdown or restart, reported in the status until 120 seconds
// after its time.
#pragma once

#include <mutex>
#include <string>

#include "base/json.h"
#include "base/time.h"

namespace vsk {

class PendingShutdown {
 public:
  explicit PendingShutdown(Clock& clock) : clock_(clock) {}
  // kind: "shutdown" or "restart".
  void record(const std::string& kind, int64_t delaySeconds);
  void clear();
  // {"pending": kind, "at": seconds since 1970} or {"pending": null}.
  Json powerStatus();

 private:
  Clock& clock_;
  std::mutex mu_;
  std::string kind_;
  Time at_ = kZeroTime;   // as reported
  Instant due_ = kNever;  // what the 120 seconds are counted from
};

}  // namespace vsk
