// A fixed number of threads that run route handlers in the order they were
// queued; jobs beyond the threads wait their turn. Not a general task system:
// it knows nothing of sockets, and puts no time limit on a job.
#pragma once

#include <functional>
#include <memory>

namespace vsk {

class HandlerPool {
 public:
  // Starts `threads` threads (at least one asked). Should the system give none,
  // post() runs each job at once on the caller's thread: slower, but served.
  explicit HandlerPool(int threads);
  // Lets the threads end once the jobs already queued have run. Does not wait:
  // a job may block for as long as its handler takes, and the threads are
  // detached, holding the queue they serve.
  ~HandlerPool();
  HandlerPool(const HandlerPool&) = delete;
  HandlerPool& operator=(const HandlerPool&) = delete;

  void post(std::function<void()> job);
  // How many threads could be started.
  int threads() const { return threads_; }

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  int threads_ = 0;
};

}  // namespace vsk
