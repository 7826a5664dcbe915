#include "base/base64.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

struct Vector {
  std::string plain, encoded;
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const Vector vectors[] = {{"", ""},
                            {"f", "Zg=="},
                            {"fo", "Zm8="},
                            {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="},
                            {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"},
                            {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="}};
  for (const auto& v : vectors) {
    EXPECT_EQ(base64Enc(v.plain), v.encoded);
    auto d = base64Dec(v.encoded);
    EXPECT_TRUE(d.ok) << v.encoded;
    EXPECT_EQ(d.bytes, v.plain) << v.encoded;
  }
}

TEST(Base64, DamagedInputKeepsTheGroupsBeforeTheFault) {
  struct Case {
    std::string text, bytes;
  };
  const Case cases[] = {
      {"Zm9vYmFy!!!!", "foobar"},  // bad characters after two whole groups
      {"Zm9v*mFy", "foo"},         // bad character inside the second group
      {"Zm9vYmF", "foo"},          // cut-off last group
      {"Zm=v", ""},                // data after fill
      {"Z===", ""},                // fill after one character
      {"not base64", ""},          // a blank in the first group
      {"Zg==Zm8=", "f"},           // anything after the fill
      {"-_-_", ""},                // the URL-safe alphabet is not this one
  };
  for (const auto& c : cases) {
    auto d = base64Dec(c.text);
    EXPECT_FALSE(d.ok) << c.text;
    EXPECT_EQ(d.bytes, c.bytes) << c.text;
  }
}

TEST(Base64, LineBreaksAreSkipped) {
  auto d = base64Dec("Zm9v\r\nYmFy");
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, "foobar");
}

}  // namespace
}  // namespace vsk
