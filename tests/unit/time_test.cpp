/*
 * Checks that times are written and read as RFC 3339 text down to the nanosecond, under UTC and
 * other offsets. Expected moments are built from UTC calendar parts by one helper, so formatting
 * and parsing are measured against the same values.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

using namespace std::chrono;

Time at(int y, unsigned mo, unsigned d, int h, int mi, int s, long ns = 0) {
  return Time{sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() + hours{h} + minutes{mi} +
              seconds{s} + nanoseconds{ns}};
}

TEST(Time, FormatsWithOffsetAndTrimmedFraction) {
  struct Case {
    Time t;
    int offset;
    std::string text;
  };
  // The offset shifts the clock reading and can change the date: 00:30 less 5:30 is 19:00 the day
  // before. The zero time ignores its offset and has one fixed text.
  const Case cases[] = {
      {at(2026, 12, 15, 10, 4, 5), 0, "2026-12-15T10:04:05Z"},
      {at(2026, 12, 15, 10, 4, 5, 500'000'000), 0, "2026-12-15T10:04:05.5Z"},
      {at(2026, 12, 15, 10, 4, 5, 123'456'789), 0, "2026-12-15T10:04:05.123456789Z"},
      {at(2026, 12, 15, 10, 4, 5, 1), 0, "2026-12-15T10:04:05.000000001Z"},
      {at(2026, 12, 15, 10, 4, 5), 3600, "2026-12-15T11:04:05+01:00"},
      {at(2026, 12, 15, 0, 30, 0), -5 * 3600 - 1800, "2026-12-14T19:00:00-05:30"},
      {at(2024, 2, 29, 23, 59, 59), 3600, "2024-03-01T00:59:59+01:00"},
      {kZeroTime, 3600, "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTime(c.t, c.offset), c.text);
}

TEST(Time, ParsesWhatItWritesAndOtherOffsets) {
  struct Case {
    std::string text;
    Time t;
  };
  const Case cases[] = {
      {"2026-12-15T10:04:05Z", at(2026, 12, 15, 10, 4, 5)},
      {"2026-12-15T11:04:05.25+01:00", at(2026, 12, 15, 10, 4, 5, 250'000'000)},
      {"2026-12-14T19:00:00-05:30", at(2026, 12, 15, 0, 30, 0)},
      {"2026-12-15t10:04:05.000000001z", at(2026, 12, 15, 10, 4, 5, 1)},
      {"0001-01-01T00:00:00Z", kZeroTime},
  };
  for (const auto& c : cases) {
    auto t = parseTime(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(*t, c.t) << c.text;
  }
}

TEST(Time, RefusesText) {
  // Besides broken forms this holds a date and an hour that do not exist, a tenth fraction digit,
  // and a well-formed year 9999 that is refused too.
  for (const char* text : {"", "2026-12-15", "2026-12-15 10:04:05Z", "2026-12-15T10:04:05",
                           "2026-02-30T10:04:05Z", "2026-12-15T24:00:00Z", "2026-12-15T10:04:05.Z",
                           "2026-12-15T10:04:05.1234567891Z", "2026-12-15T10:04:05+0100",
                           "2026-12-15T10:04:05Zjunk", "9999-12-31T00:00:00Z", "yesterday"}) {
    EXPECT_FALSE(parseTime(text)) << text;
  }
}

// The local offset depends on the machine, so the text itself cannot be compared; parsing it back
// must give the same moment.
TEST(Time, LocalFormatRoundTrips) {
  Time t = at(2026, 7, 1, 12, 0, 0, 987'654'321);
  auto back = parseTime(formatLocalTime(t));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
  EXPECT_EQ(formatLocalTime(kZeroTime), "0001-01-01T00:00:00Z");
}

}  // namespace
}  // namespace vsk
