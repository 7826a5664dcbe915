// Points in time, their RFC 3339 text, and the clock that every wait goes
// through so that tests can run on a fake one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vsk {

using Time = std::chrono::sys_time<std::chrono::nanoseconds>;
// The zero time, written "0001-01-01T00:00:00Z". Year 1 lies outside what a
// nanosecond count can hold, so a value no clock ever gives stands for it.
inline constexpr Time kZeroTime = Time::min();
inline bool isZero(Time t) {
  return t == kZeroTime;
}

// A moment on the machine's monotonic clock. The wall clock can be set back or
// forward at any time; intervals, back-off and time-outs are measured on this
// one, which only moves on. Its zero is arbitrary: compare Instants, never show
// them.
using Instant = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;
// Stands for "never": earlier than any Instant a clock gives.
inline constexpr Instant kNever = Instant::min();

// RFC 3339 with the given offset east of UTC in seconds ("Z" for 0) and up to
// nine fractional digits, trailing zeros dropped.
std::string formatTime(Time t, int offsetSeconds);
// The same with the local time zone's offset at that moment.
std::string formatLocalTime(Time t);
// Parses RFC 3339 (any offset, any number of fractional digits up to nine).
std::optional<Time> parseTime(std::string_view text);

// The local zone's offset from UTC at a moment, in seconds.
int localOffsetSeconds(Time t);

class Clock {
 public:
  virtual ~Clock() = default;
  // The wall clock: for what is shown, stored or sent.
  virtual Time now() const = 0;
  // The monotonic clock: for how long something took or has been quiet.
  virtual Instant steady() const = 0;
  virtual void sleepFor(std::chrono::nanoseconds d) = 0;
  // Waits on cv (its lock held) until ready() or the time-out; true when ready().
  virtual bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       std::chrono::nanoseconds timeout, const std::function<bool()>& ready) = 0;
};

class SystemClock final : public Clock {
 public:
  Time now() const override;
  Instant steady() const override;
  void sleepFor(std::chrono::nanoseconds d) override;
  bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               std::chrono::nanoseconds timeout, const std::function<bool()>& ready) override;
};

}  // namespace vsk
