// Which kinds of control this PC has: the probed list, kept for five minutes.
// The capability each command needs is in its catalogue row.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace vsk {

class Caps {
 public:
  // The probe lists what this PC supports (without "status").
  using Probe = std::function<std::vector<std::string>()>;
  Caps(Clock& clock, Probe probe) : clock_(clock), probe_(std::move(probe)) {}

  // "status" first, then the probe's names; probed at most every 300 seconds.
  std::vector<std::string> caps();
  bool hasCap(std::string_view name);

 private:
  Clock& clock_;
  Probe probe_;
  std::mutex mu_;  // held during the probe, so that callers share one
  std::vector<std::string> cached_;
  Instant madeAt_ = kNever;
};

}  // namespace vsk
