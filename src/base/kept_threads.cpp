/*
 * Runs each task at once, on a waiting thread or on a new detached one. The owner and the threads
 * share one block of state under its mutex, and each thread holds its own reference, so the block
 * outlives the owner while tasks still run. A task goes into the handed queue only when an idle
 * thread is free to take it.
 */
#include "base/kept_threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vsk {

struct KeptThreads::Shared {
  explicit Shared(size_t keep) : keep(keep) {}
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> handed;  // tasks given to idle threads, not yet taken
  size_t idle = 0;
  const size_t keep;
  bool closing = false;
};

void KeptThreads::work(const std::shared_ptr<Shared>& s, std::function<void()> task) {
  for (;;) {
    task();
    task = nullptr;  // what it holds goes now, not when the next task comes
    std::unique_lock lock(s->mu);
    if (s->closing || s->idle >= s->keep) return;
    ++s->idle;
    s->cv.wait(lock, [&] { return s->closing || !s->handed.empty(); });
    --s->idle;
    // Empty here means closing; a task handed over before that is still run.
    if (s->handed.empty()) return;
    task = std::move(s->handed.front());
    s->handed.pop_front();
  }
}

KeptThreads::KeptThreads(size_t keep) : shared_(std::make_shared<Shared>(keep)) {}

KeptThreads::~KeptThreads() {
  std::lock_guard lock(shared_->mu);
  shared_->closing = true;
  shared_->cv.notify_all();
}

size_t KeptThreads::idle() const {
  std::lock_guard lock(shared_->mu);
  return shared_->idle - std::min(shared_->idle, shared_->handed.size());
}

void KeptThreads::run(std::function<void()> task) {
  {
    std::lock_guard lock(shared_->mu);
    // A woken thread counts as idle until it takes its task, so with idle 2 and handed 2 both are
    // spoken for and a new thread starts.
    if (shared_->idle > shared_->handed.size()) {
      shared_->handed.push_back(std::move(task));
      shared_->cv.notify_one();
      return;
    }
  }
  std::thread([s = shared_, task = std::move(task)]() mutable {
    work(s, std::move(task));
  }).detach();
}

}  // namespace vsk
