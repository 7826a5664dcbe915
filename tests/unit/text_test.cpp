#include "base/text.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

TEST(Text, TrimRemovesUnicodeSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  name  ", "name"},
      {"\t\r\nname\n", "name"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},  // no-break space, ideographic space
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // letters that end in 0x85/0xA0-like bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, ValidUtf8ReplacesBadBytesOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut off
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(validUtf8(c.in), c.out);
}

TEST(Text, EqualsIgnoreCaseIsAsciiOnly) {
  EXPECT_TRUE(equalsIgnoreCase("HTTPS", "https"));
  EXPECT_FALSE(equalsIgnoreCase("https", "http"));
  EXPECT_FALSE(equalsIgnoreCase("\xC3\x89", "\xC3\xA9"));
}

}  // namespace
}  // namespace vsk
