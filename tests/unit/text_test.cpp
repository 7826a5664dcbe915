/*
 * Runs the text helpers over tables of input and expected output: trimming, repair of UTF-8,
 * comparison without case and cutting to a fixed UTF-16 field. Input beyond ASCII is written as
 * escaped UTF-8 bytes, so invalid sequences can be spelled out exactly.
 */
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
  // EF BF BD is the replacement character U+FFFD. A refused sequence gives one for each of its
  // bytes, so the three bytes of the surrogate become three of them.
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
  // Capital and small e with acute differ only in case, yet their bytes beyond ASCII are compared
  // as they are.
  EXPECT_FALSE(equalsIgnoreCase("\xC3\x89", "\xC3\xA9"));
}

// The tray's fixed fields: 128 units for the tip, 64 for a title, 256 for a text.
TEST(Text, FieldTextCutsToLeaveRoomForTheZero) {
  struct Case {
    const char* name;
    std::string in;
    size_t units;
    std::u16string out;
  };
  // The unit count includes the closing zero. Four units leave room for three, so "ab" plus a
  // pair, which needs four, loses the whole pair, while "a" plus a pair fits exactly.
  const Case cases[] = {
      {"fits", "Voskari", 128, u"Voskari"},
      {"one unit short of the field", std::string(127, 'a'), 128, std::u16string(127, u'a')},
      {"exactly the field: the last unit is the zero's", std::string(128, 'a'), 128,
       std::u16string(127, u'a')},
      {"non-ASCII counts in UTF-16 units", "\xC3\xA9\xC3\xA9\xC3\xA9", 3, u"\u00E9\u00E9"},
      {"a pair is not cut in half", "ab\xF0\x9F\x98\x80", 4, u"ab"},
      {"a pair that fits stays", "a\xF0\x9F\x98\x80", 4, u"a\U0001F600"},
      {"a zero inside leaves the field empty", std::string("a\0b", 3), 128, u""},
      {"bad bytes show as the replacement", "a\xFF", 8, u"a\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldText(c.in, c.units), c.out) << c.name;
}

}  // namespace
}  // namespace vsk
