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
  EXPECT_EQ(dumpJSON(v), "{\"ssid\":\"caf\xEF\xBF\xBD\"}");
}

TEST(Json, ParseNeverThrows) {
  for (const char* bad : {"", "{", "{\"a\":}", "nul", "[1,]", "\"\xFF\""}) {
    EXPECT_FALSE(parseJSON(bad)) << bad;
  }
  EXPECT_TRUE(parseJSON("  {\"a\": [1, 2]} "));
}

TEST(Json, MemberReadersCheckTheType) {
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
