// The COM call layer of the Windows controls: each piece of COM work runs on a
// thread of its own in the multithreaded apartment, and its caller waits at most
// 45 seconds for it. Also the one failure sentence of every failed COM step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/kept_threads.h"
#include "base/time.h"
#include "os/com_port.h"

namespace vsk {

inline constexpr char kComTimeout[] = "Windows did not respond in time";
inline constexpr std::chrono::seconds kComLimit{45};

// True when bit 31 of the status is set; S_FALSE is a success.
inline bool failed(HResult hr) {
  return hr < 0;
}

// "<step> failed (0x%08X)", the hexadecimal digits in upper case.
Error hrErr(const std::string& step, HResult hr);

// One COM step's outcome: hrErr's sentence when the call failed or, given the
// object that it hands out, when it succeeded without one.
[[nodiscard]] inline Result<void> hrStep(const char* step, HResult hr) {
  if (failed(hr)) return fail(hrErr(step, hr));
  return {};
}
template <class Object>
[[nodiscard]] Result<void> hrStep(const char* step, HResult hr, const Object& object) {
  if (failed(hr) || !object) return fail(hrErr(step, hr));
  return {};
}

// VSK_TRY_HR(step, call[, object]) ends the enclosing function with the step's
// failure sentence when the call fails or leaves the object empty; the object is
// looked at only after the call.
#define VSK_TRY_HR(step, ...) VSK_CHECK(::vsk::hrStep(step, __VA_ARGS__))

class ComWorkers {
 public:
  ComWorkers(ComPort& com, Clock& clock) : com_(com), clock_(clock) {}

  // Runs work on a thread of its own (a kept idle one or a new one) inside the
  // multithreaded apartment and gives its result, or kComTimeout when it has not
  // finished within kComLimit. A late worker is not stopped: it finishes, its
  // result is dropped, and it still leaves the apartment. The work must
  // therefore own everything it uses or use only what lives as long as the
  // program.
  template <class T>
  [[nodiscard]] Result<T> withCOM(std::function<Result<T>()> work) {
    struct Slot {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<Result<T>> result;
    };
    auto slot = std::make_shared<Slot>();
    threads_.run([slot, work = std::move(work), &com = com_] {
      const bool joined = !failed(com.enterApartment());
      // The work runs even without the apartment: its own steps then fail.
      Result<T> result = work();
      // The result holds no COM object, so the apartment can go first; a caller
      // that has its result then knows this thread is done with COM.
      if (joined) com.leaveApartment();
      {
        std::lock_guard lock(slot->mu);
        slot->result.emplace(std::move(result));
      }
      slot->cv.notify_all();
    });

    std::unique_lock lock(slot->mu);
    if (!clock_.waitFor(slot->cv, lock, kComLimit, [&] { return slot->result.has_value(); })) {
      return fail(kComTimeout);
    }
    return std::move(*slot->result);
  }

 private:
  ComPort& com_;
  Clock& clock_;
  // Each status snapshot asks for several pieces of COM work; their threads are
  // kept for the next snapshot rather than started anew every time.
  KeptThreads threads_{4};
};

}  // namespace vsk
