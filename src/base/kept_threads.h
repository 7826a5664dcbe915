// Threads kept for the next task instead of ending with their own: a task runs
// at once, on a kept thread that is idle or else on a new one. Not a queue with
// a fixed number of workers: tasks never wait for each other, so one that hangs
// holds up nothing else.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vsk {

class KeptThreads {
 public:
  // At most `keep` idle threads stay for later tasks; more end when done.
  explicit KeptThreads(size_t keep);
  // Idle threads end; busy ones end once their task is done.
  ~KeptThreads();
  KeptThreads(const KeptThreads&) = delete;
  KeptThreads& operator=(const KeptThreads&) = delete;

  void run(std::function<void()> task);
  // Threads waiting for a task now.
  size_t idle() const;

 private:
  struct Shared;
  // A thread's life: its first task, then the tasks handed to it while idle.
  static void work(const std::shared_ptr<Shared>& s, std::function<void()> task);
  std::shared_ptr<Shared> shared_;
};

}  // namespace vsk
