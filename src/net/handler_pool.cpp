/*
 * Runs jobs on detached threads that share one locked queue. post() appends a job and wakes a
 * thread, which takes the oldest; the destructor only raises a flag and wakes them all.
 */
#include "net/handler_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace vsk {

struct HandlerPool::Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool ending = false;

  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return ending || !jobs.empty(); });
        // Woken with nothing queued means the pool is ending; jobs still queued are run first.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // Runs without the lock, so others can post and take jobs meanwhile. Nothing here catches,
      // so a job must not throw.
      job();
    }
  }
};

HandlerPool::HandlerPool(int threads) : queue_(std::make_shared<Queue>()) {
  for (int i = 0; i < std::max(threads, 1); ++i) {
    try {
      std::thread([q = queue_] { q->run(); }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      break;  // fewer threads than asked still serve
    }
  }
}

HandlerPool::~HandlerPool() {
  {
    std::lock_guard lock(queue_->mu);
    queue_->ending = true;
  }
  queue_->cv.notify_all();
}

void HandlerPool::post(std::function<void()> job) {
  if (threads_ == 0) {
    job();
    return;
  }
  {
    std::lock_guard lock(queue_->mu);
    queue_->jobs.push_back(std::move(job));
  }
  queue_->cv.notify_one();
}

}  // namespace vsk
