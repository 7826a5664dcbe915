// The parameter readers, the wording and safeURL.
#include <gtest/gtest.h>

#include <cmath>

#include "commands/params.h"
#include "commands/safe_url.h"
#include "commands/wording.h"

namespace vsk {
namespace {

TEST(Params, IntRoundsHalvesAwayFromZeroAndChecksTheRange) {
  struct Case {
    Json value;
    // The default is used for a null or absent value only; a value of the wrong type is refused.
    std::optional<int64_t> def;
    // Empty when the row expects an error.
    std::optional<int64_t> got;
    std::string error;
  };
  const Case cases[] = {
      {49.5, {}, 50, ""},
      {-0.4, {}, 0, ""},
      {-2.5, {}, {}, "level must be between -2 and 100"},
      {100.4, {}, 100, ""},
      {100.5, {}, {}, "level must be between -2 and 100"},
      {"50", {}, {}, "invalid value \"level\""},
      {true, {}, {}, "invalid value \"level\""},
      {Json::array(), {}, {}, "invalid value \"level\""},
      {nullptr, 7, 7, ""},
      {nullptr, {}, {}, "missing value \"level\""},
      {1e300, {}, {}, "level must be between -2 and 100"},
      {-1e300, {}, {}, "level must be between -2 and 100"},
  };
  for (const auto& c : cases) {
    auto r = pInt(Json{{"level", c.value}}, "level", -2, 100, c.def);
    if (c.got) {
      ASSERT_TRUE(r) << c.value.dump() << ": " << r.error().text;
      EXPECT_EQ(*r, *c.got) << c.value.dump();
    } else {
      ASSERT_FALSE(r) << c.value.dump();
      EXPECT_EQ(r.error().text, c.error) << c.value.dump();
    }
  }
  // An absent key behaves like null: the default if there is one, otherwise the "missing"
  // sentence.
  EXPECT_EQ(pInt(Json::object(), "delay", 0, 3600, 30), 30);
  EXPECT_EQ(pInt(Json::object(), "level", 0, 100).error().text, "missing value \"level\"");
}

TEST(Params, BoolWantsAJsonBoolean) {
  EXPECT_EQ(pBool(Json{{"on", false}}, "on"), false);
  // Unlike pInt, pBool has one sentence for absent, null and wrong type alike. Neither 1 nor
  // "true" is taken for true.
  for (Json v : {Json("true"), Json(1), Json(nullptr)}) {
    EXPECT_EQ(pBool(Json{{"on", v}}, "on").error().text, "missing value \"on\"");
  }
  EXPECT_FALSE(pBool(Json::object(), "on"));
}

// The limit counts bytes, but a cut never leaves part of a character. The word with é is 5 bytes
// long; at a limit of 4 only the first half of é would fit, so the result goes back to 3 bytes.
TEST(Params, TextIsCutAtACharacterBoundary) {
  struct Case {
    Json value;
    size_t limit;
    std::string got;
  };
  const Case cases[] = {
      {"light-mode", 5, "light"},
      {"caf\xC3\xA9", 4, "caf"},  // é does not fit whole: left out
      {"caf\xC3\xA9", 5, "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80x", 3, ""},  // a 4-byte character
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
      {42, 10, ""},
      {nullptr, 10, ""},
  };
  // A value that is not text gives an empty string and no error, so a caller that needs text has
  // to check for empty itself.
  for (const auto& c : cases) EXPECT_EQ(pStr(Json{{"k", c.value}}, "k", c.limit), c.got);
  // Characters, not bytes: these five bytes are three characters.
  EXPECT_EQ(countChars("\xC3\xA9t\xC3\xA9"), 3u);
}

TEST(Wording, FriendlyDescribeAndDelays) {
  EXPECT_EQ(friendly(errDeclined()), "Declined on the PC");
  // An error without text still needs something to show, and a text that starts in lower case gets
  // a capital.
  EXPECT_EQ(friendly(Error{}), "Failed");
  EXPECT_EQ(friendly(Error{ErrorKind::plain, "no such radio on this PC", {}, 0}),
            "No such radio on this PC");

  struct Case {
    Json params;
    std::string suffix;
  };
  // With several parameters the first usable one speaks: level goes before on, but a level of the
  // wrong type is passed over and on is used instead. 40.9 is cut to 40, not rounded, a positive
  // delta gets its plus sign, and a delay of 0 adds nothing.
  const Case cases[] = {
      {{{"level", 40.9}, {"on", true}}, " \u2014 40%"},
      {{{"level", "40"}, {"on", true}}, " \u2014 on"},
      {{{"mute", false}}, " \u2014 unmuted"},
      {{{"ssid", "Home"}}, " \u2014 Home"},
      {{{"delta", 5}}, " \u2014 +5%"},
      {{{"delta", -10}}, " \u2014 -10%"},
      {{{"delay", 150}}, " \u2014 in 2 minutes"},
      {{{"delay", 0}}, ""},
      {Json::object(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(describeSuffix(c.params), c.suffix) << c.params.dump();
  // describe gives the same wording without the dash in front, and an empty string when no
  // parameter has anything to say.
  EXPECT_EQ(describe("volume.set", {{"level", 40}}), "40%");
  // A network name's own leading blank stays; only the trailing one goes.
  EXPECT_EQ(describe("wifi.connect", {{"ssid", " Caf\xC3\xA9 "}}), " Caf\xC3\xA9");
  EXPECT_EQ(describe("status.refresh", Json::object()), "");

  const std::pair<int, std::string> delays[] = {
      {0, "0 seconds"},   {59, "59 seconds"},   {60, "1 minute"}, {119, "1 minute"},
      {150, "2 minutes"}, {3599, "59 minutes"}, {3600, "1 hour"}, {7200, "1 hour"}};
  // Minutes are whole ones, rounded down: 119 seconds is 1 minute, 150 is 2 and 3599 is 59.
  for (const auto& [s, text] : delays) EXPECT_EQ(humanDelay(s), text);
}

TEST(SafeUrl, OnlyPlainWebAddresses) {
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.org", true},
      {"http://example.org/path?q=1#top", true},
      {"https://example.org:8443/a", true},
      {"HTTPS://Example.ORG/", true},
      {"https://192.168.1.1/", true},
      {"https://a/", true},
      {"https://user@example.org/", false},
      {"https://user:pw@example.org/", false},
      {"https://@example.org/", false},
      {"https://exa mple.org/", false},
      {"https://example.org/a b", false},
      {"https://example.org/\"x\"", false},
      {"https://example.org/<script>", false},
      {"https://example.org/a\\b", false},
      {"https://example.org/{x}", false},
      {"file:///C:/Windows/win.ini", false},
      {"javascript:alert(1)", false},
      {"ms-settings:display", false},
      {"ftp://example.org/", false},
      {"https://[::1]/", false},
      {"https:///path", false},
      {"https://under_score.org/", false},
      {"https://b\xC3\xBC"
       "cher.de/",
       false},
      {"https://-lead.org/", false},
      {"https://trail./", false},
      {"https://example.org:port/", false},
      {"//example.org", false},
      {"https://example.org/" + std::string(481, 'a'), false},  // 501 bytes
      {"https://example.org/" + std::string(480, 'a'), true},   // 500 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(safeURL(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace vsk
