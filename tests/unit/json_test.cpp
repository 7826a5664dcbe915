/*
 * Checks the JSON helpers in both directions: dumping must give exact text with markup escaped,
 * and parsing must answer bad input with an empty result instead of an exception. The depth cases
 * go through the plain and the ordered parser alike, since both must accept and refuse the same
 * texts.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

TEST(Json, RepliesEscapeMarkupAndSortKeys) {
  Json v{{"b", "<script>&</script>"}, {"a", 1}};
  EXPECT_EQ(dumpJSON(v), R"({"a":1,"b":"\u003cscript\u003e\u0026\u003c/script\u003e"})");
}

TEST(Json, OrderedObjectsKeepTheirOrder) {
  OrderedJson v = OrderedJson::object();
  v["z"] = true;
  v["a"] = nullptr;
  EXPECT_EQ(dumpJSON(v), R"({"z":true,"a":null})");
  EXPECT_EQ(dumpJSONIndented(v), "{\n \"z\": true,\n \"a\": null\n}");
}

TEST(Json, BytesThatAreNotUtf8AreReplacedNotThrown) {
  Json v{{"ssid", std::string("caf\xE9")}};
  // The byte E9 opens a UTF-8 sequence that never continues, so it alone becomes U+FFFD, written
  // as EF BF BD.
  EXPECT_EQ(dumpJSON(v), "{\"ssid\":\"caf\xEF\xBF\xBD\"}");
}

TEST(Json, ParseNeverThrows) {
  for (const char* bad : {"", "{", "{\"a\":}", "nul", "[1,]", "\"\xFF\""}) {
    EXPECT_FALSE(parseJSON(bad)) << bad;
  }
  EXPECT_TRUE(parseJSON("  {\"a\": [1, 2]} "));
}

// The 1 in the middle adds no level, so the depth is exactly the number of pairs: nested(2, "[",
// "]") gives [[1]].
std::string nested(int depth, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += "1";
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(Json, TextsNestedDeeperThanTheLimitAreRefusedWithoutRecursing) {
  struct Case {
    const char* name;
    std::string text;
    bool read;
  };
  // Brackets count only outside texts. In the last case the 1000 closing brackets sit inside a
  // text and must not lower the count; the outer array then puts kMaxJSONDepth arrays one level
  // too deep.
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxJSONDepth, "[", "]"), true},
      {"objects at the limit", nested(kMaxJSONDepth, "{\"a\":", "}"), true},
      {"arrays one past it", nested(kMaxJSONDepth + 1, "[", "]"), false},
      {"objects one past it", nested(kMaxJSONDepth + 1, "{\"a\":", "}"), false},
      {"100,000 arrays", nested(100000, "[", "]"), false},
      {"10,000 objects in a body", nested(10000, "{\"login\":", "}"), false},
      {"an unknown key holding the depth",
       "{\"x\":" + nested(100000, "[", "]") + ",\"deviceUid\":\"a\"}", false},
      {"an unclosed flood", std::string(200000, '['), false},
      {"brackets inside a text do not count", "[\"" + std::string(1000, '[') + "\"]", true},
      {"an escaped quote keeps the text open", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {"closing brackets in a text hide no depth",
       "[\"" + std::string(1000, ']') + "\"," + nested(kMaxJSONDepth, "[", "]") + "]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseJSON(c.text).has_value(), c.read) << c.name;
    EXPECT_EQ(parseOrderedJSON(c.text).has_value(), c.read) << c.name;
  }
}

TEST(Json, MemberReadersCheckTheType) {
  // The near misses matter here: 7.5 is no integer and the text "true" is no bool, so a reader
  // that converts would fail.
  Json v = *parseJSON(R"({"s":"x","b":true,"i":7,"f":7.5,"n":null,"t":"true"})");
  EXPECT_EQ(memberString(v, "s"), "x");
  EXPECT_FALSE(memberString(v, "i"));
  EXPECT_EQ(memberBool(v, "b"), true);
  EXPECT_FALSE(memberBool(v, "t"));
  EXPECT_FALSE(memberBool(v, "n"));
  EXPECT_EQ(memberInt(v, "i"), 7);
  EXPECT_FALSE(memberInt(v, "f"));
  EXPECT_FALSE(memberInt(v, "missing"));
  EXPECT_FALSE(memberString(Json::array(), "s"));
}

}  // namespace
}  // namespace vsk
