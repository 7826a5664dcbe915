// The heartbeat a second after a local command, so that the website sees the
// change before the loop's next heartbeat. A burst of commands costs one
// heartbeat: a request while one is still waiting to start rides on that one,
// and a request while one is under way is served by a single next one.
#pragma once

#include <functional>
#include <mutex>

#include "base/tasks.h"
#include "base/time.h"

namespace vsk {

class HeartbeatSoon {
 public:
  HeartbeatSoon(Clock& clock, std::function<void()> heartbeat, Spawn spawn);
  HeartbeatSoon(const HeartbeatSoon&) = delete;
  HeartbeatSoon& operator=(const HeartbeatSoon&) = delete;

  // Never blocks.
  void ask();

 private:
  void run();

  Clock& clock_;
  std::function<void()> heartbeat_;
  Spawn spawn_;
  std::mutex mu_;
  bool asked_ = false;    // a heartbeat is owed that has not started yet
  bool running_ = false;  // the task that pays it is alive
};

}  // namespace vsk
