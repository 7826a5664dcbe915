#include "os/win/pool_worker_keeper.h"

namespace vsk::win {
namespace {

// Before the worker's idle limit, with room for the timer's own lateness.
constexpr LONGLONG kKeepAfter100ns = -40'000'000;  // 4 s from now
constexpr DWORD kWindowMs = 500;

void CALLBACK nothing(PTP_CALLBACK_INSTANCE, void*, PTP_TIMER) {}

}  // namespace

PoolWorkerKeeper::PoolWorkerKeeper() : timer_(::CreateThreadpoolTimer(nothing, nullptr, nullptr)) {}

PoolWorkerKeeper::~PoolWorkerKeeper() {
  if (!timer_) return;
  ::SetThreadpoolTimer(timer_, nullptr, 0, 0);
  ::WaitForThreadpoolTimerCallbacks(timer_, TRUE);
  ::CloseThreadpoolTimer(timer_);
}

void PoolWorkerKeeper::requestEnded() {
  if (!timer_) return;
  ULARGE_INTEGER due;
  due.QuadPart = static_cast<ULONGLONG>(kKeepAfter100ns);
  FILETIME when{due.LowPart, due.HighPart};
  std::lock_guard lock(mu_);
  ::SetThreadpoolTimer(timer_, &when, 0, kWindowMs);
}

}  // namespace vsk::win
