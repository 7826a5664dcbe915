// Kept threads: tasks run at once and side by side, idle threads take the next
// task instead of new ones being started, and no more than the kept number stay.
#include "base/kept_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace vsk {
namespace {

// A gate that tasks wait at until the test opens it, and a count of tasks done.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int arrived = 0;
  int done = 0;
  std::set<std::thread::id> threads;

  void pass() {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    threads.insert(std::this_thread::get_id());
    ++done;
    cv.notify_all();
  }
  void awaitArrived(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return arrived >= n; });
  }
  void openAndAwait(int n) {
    std::unique_lock lock(mu);
    open = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done >= n; });
  }
};

void awaitIdle(const KeptThreads& threads, size_t n) {
  while (threads.idle() != n) std::this_thread::yield();
}

TEST(KeptThreads, BlockedTasksHoldUpNoOtherTask) {
  KeptThreads threads(2);
  auto gate = std::make_shared<Gate>();
  for (int i = 0; i < 5; ++i) threads.run([gate] { gate->pass(); });
  // All five wait at the gate at once: each got a thread of its own.
  gate->awaitArrived(5);
  gate->openAndAwait(5);
  EXPECT_EQ(gate->threads.size(), 5u);
  // Of the five, only the kept number stay.
  awaitIdle(threads, 2);
}

TEST(KeptThreads, IdleThreadsTakeTheNextTasks) {
  KeptThreads threads(2);
  auto first = std::make_shared<Gate>();
  threads.run([first] { first->pass(); });
  threads.run([first] { first->pass(); });
  first->openAndAwait(2);
  awaitIdle(threads, 2);

  auto second = std::make_shared<Gate>();
  second->open = true;
  for (int i = 0; i < 2; ++i) {
    threads.run([second] { second->pass(); });
    second->openAndAwait(i + 1);
    awaitIdle(threads, 2);
  }
  // The later tasks ran on the threads the first ones left.
  for (auto id : second->threads) EXPECT_TRUE(first->threads.count(id));
}

TEST(KeptThreads, BusyTaskOutlivesItsOwner) {
  auto gate = std::make_shared<Gate>();
  {
    KeptThreads threads(1);
    threads.run([gate] { gate->pass(); });
  }
  gate->openAndAwait(1);  // still runs to its end
  EXPECT_EQ(gate->done, 1);
}

}  // namespace
}  // namespace vsk
