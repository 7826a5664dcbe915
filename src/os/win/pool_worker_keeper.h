// WinHTTP runs each asynchronous step on the process's default thread pool, and
// an idle worker of that pool retires after about 5 seconds (so it goes under
// Wine). Polls 5 seconds apart would then start a new thread for every request.
// A no-op timer callback a little before that, after each request, keeps the
// worker in use across the gap; when no request follows, the worker retires as
// before.
#pragma once

#include <windows.h>

#include <mutex>

namespace vsk::win {

class PoolWorkerKeeper {
 public:
  PoolWorkerKeeper();
  ~PoolWorkerKeeper();
  PoolWorkerKeeper(const PoolWorkerKeeper&) = delete;
  PoolWorkerKeeper& operator=(const PoolWorkerKeeper&) = delete;

  // A request has ended: the pool is given a moment's work before its worker
  // would retire.
  void requestEnded();

 private:
  std::mutex mu_;  // SetThreadpoolTimer is not to be called from two threads at once
  PTP_TIMER timer_;
};

}  // namespace vsk::win
