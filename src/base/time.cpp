/*
 * Converts between points in time and RFC 3339 text, finds the local zone's offset and serves the
 * real clocks. Both directions use plain calendar arithmetic in UTC, so the zone rules are
 * consulted only in localOffsetSeconds. The zero time is a special case both ways, since its year
 * 1 lies outside the range of the other values.
 */
#include "base/time.h"

#include <cstdio>
#include <ctime>
#include <thread>

namespace vsk {
namespace {

using namespace std::chrono;

// Reads exactly n ASCII digits at pos and leaves out untouched on failure. The largest n used here
// is 9, and 999999999 still fits an int.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Seconds of a broken-down time read as UTC (no time zone involved).
int64_t civilSeconds(const std::tm& tm) {
  // A tm counts years from 1900 and months from 0, so tm_year 126 with tm_mon 0 is January 2026.
  auto days = sys_days{year{tm.tm_year + 1900} / month{unsigned(tm.tm_mon + 1)} /
                       day{unsigned(tm.tm_mday)}};
  return days.time_since_epoch().count() * 86400LL + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

}  // namespace

int localOffsetSeconds(Time t) {
  // Rounds down rather than towards zero, so half a second before 1970 belongs to second -1.
  std::time_t secs = static_cast<std::time_t>(floor<seconds>(t).time_since_epoch().count());
  std::tm local{};
  if (!localtime_r(&secs, &local)) return 0;
  // The local fields read as if they were UTC differ from the true count by the offset: 12:00 UTC
  // shown as 14:00 gives 7200.
  return static_cast<int>(civilSeconds(local) - secs);
}

std::string formatTime(Time t, int offsetSeconds) {
  // Must come before the shift below, because a negative offset added to the smallest count would
  // overflow.
  if (isZero(t)) return "0001-01-01T00:00:00Z";
  auto shifted = t + seconds(offsetSeconds);
  // Rounding down keeps the time of day from 0 to under 24 hours for moments before 1970 too.
  auto day = floor<days>(shifted);
  year_month_day ymd{day};
  auto tod = shifted - day;
  auto h = duration_cast<hours>(tod);
  auto m = duration_cast<minutes>(tod - h);
  auto s = duration_cast<seconds>(tod - h - m);
  auto ns = (tod - h - m - s).count();

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()),
                        unsigned(ymd.month()), unsigned(ymd.day()), int(h.count()), int(m.count()),
                        int(s.count()));
  std::string out(buf, n);
  if (ns > 0) {
    char frac[24];
    // Padded to nine digits so that each keeps its place: 50000000 ns becomes "050000000" and then
    // ".05".
    std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(ns));
    std::string f(frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  if (offsetSeconds == 0) {
    out += "Z";
  } else {
    // The sign is written apart from the digits, so -5400 comes out as "-01:30".
    int off = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', off / 3600,
                  (off / 60) % 60);
    out += buf;
  }
  return out;
}

std::string formatLocalTime(Time t) {
  return formatTime(t, isZero(t) ? 0 : localOffsetSeconds(t));
}

std::optional<Time> parseTime(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The length test stands before the first direct index; 20 is the shortest form, as in
  // "2026-01-02T03:04:05Z".
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
    return std::nullopt;
  size_t pos = 19;
  int64_t ns = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 9) return std::nullopt;
    int frac;
    if (!digits(s, start, n, frac)) return std::nullopt;
    ns = frac;
    // Scales the fraction to nanoseconds: ".25" reads as 25 and takes seven more zeros, giving
    // 250000000.
    for (size_t i = n; i < 9; ++i) ns *= 10;
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  // Tested before the year range below, which would refuse year 1.
  if (y == 1 && mo == 1 && d == 1 && h == 0 && mi == 0 && sec == 0 && ns == 0 && offset == 0)
    return kZeroTime;
  // Years whose nanosecond count does not fit are refused rather than wrapped.
  if (y < 1678 || y > 2261) return std::nullopt;
  // The written time is ahead of UTC by the offset, so 14:00+02:00 is stored as 12:00.
  auto secs =
      sys_days{ymd}.time_since_epoch() + hours{h} + minutes{mi} + seconds{sec} - seconds{offset};
  return Time{duration_cast<nanoseconds>(secs) + nanoseconds{ns}};
}

Time SystemClock::now() const {
  return time_point_cast<nanoseconds>(system_clock::now());
}

Instant SystemClock::steady() const {
  return time_point_cast<nanoseconds>(steady_clock::now());
}

void SystemClock::sleepFor(std::chrono::nanoseconds d) {
  std::this_thread::sleep_for(d);
}

bool SystemClock::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          std::chrono::nanoseconds timeout, const std::function<bool()>& ready) {
  return cv.wait_for(lock, timeout, ready);
}

}  // namespace vsk
