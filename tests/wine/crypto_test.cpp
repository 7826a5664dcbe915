// BcryptCrypto called for real (under Wine here): SHA-256 against known digests
// and the system's random numbers.
#include <gtest/gtest.h>

#include <string>

#include "base/hex.h"
#include "os/win/win.h"
#include "wine/bytes.h"

namespace vsk {
namespace {

TEST(BcryptCryptoTest, Sha256MatchesKnownDigests) {
  // The 1 MiB digest was computed with sha256sum over the same bytes (i % 251).
  struct Case {
    std::string name, input, digest;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"1 MiB", test::patternBytes(1 << 20),
       "631b84027d6b9e52b539c4e8373622d23032dfadc64d60af87339c9037e4f769"},
  };
  BcryptCrypto crypto;
  for (const auto& c : cases) {
    auto digest = crypto.sha256(c.input);
    ASSERT_TRUE(digest.has_value()) << c.name;
    EXPECT_EQ(toHex(*digest), c.digest) << c.name;
  }
}

TEST(BcryptCryptoTest, RandomBytesHaveTheAskedLengthAndDiffer) {
  BcryptCrypto crypto;
  for (size_t n : {size_t{0}, size_t{1}, size_t{16}, size_t{100000}}) {
    auto bytes = crypto.randomBytes(n);
    ASSERT_TRUE(bytes.has_value()) << n;
    EXPECT_EQ(bytes->size(), n);
  }
  auto a = crypto.randomBytes(32), b = crypto.randomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_NE(*a, std::string(32, '\0'));
}

}  // namespace
}  // namespace vsk
