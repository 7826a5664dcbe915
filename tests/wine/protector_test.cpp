// Token protection with DPAPI for the current user (under Wine here): round trips
// and damaged blobs.
#include <gtest/gtest.h>

#include <string>

#include "os/win/win.h"
#include "wine/bytes.h"

namespace vsk {
namespace {

TEST(DpapiProtectorTest, RoundTripsAndRefusesDamagedBlobs) {
  DpapiProtector dpapi;
  const std::string plain =
      std::string("token\0with NUL and \xc3\xbc", 22) + test::patternBytes(5000);
  auto blob = dpapi.protectBytes(plain);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->find(plain.substr(0, 5)), std::string::npos) << "the blob holds the plain text";
  auto back = dpapi.unprotectBytes(*blob);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, plain);

  // Blobs of the same text differ (fresh salt each time) and both open.
  auto again = dpapi.protectBytes(plain);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *blob);
  EXPECT_EQ(dpapi.unprotectBytes(*again), plain);

  struct Case {
    std::string name, blob;
  } damaged[] = {
      {"one byte flipped in the sealed data", *blob},   {"last byte flipped", *blob},
      {"cut short", blob->substr(0, blob->size() / 2)}, {"empty", ""},
      {"not a blob", "dp:not a blob at all"},
  };
  damaged[0].blob[damaged[0].blob.size() / 2] ^= 0x01;
  damaged[1].blob.back() ^= 0x80;
  for (const auto& c : damaged) EXPECT_EQ(dpapi.unprotectBytes(c.blob), std::nullopt) << c.name;
}

TEST(DpapiProtectorTest, EmptyTextRoundTrips) {
  DpapiProtector dpapi;
  auto blob = dpapi.protectBytes("");
  ASSERT_TRUE(blob.has_value());
  EXPECT_FALSE(blob->empty());
  EXPECT_EQ(dpapi.unprotectBytes(*blob), std::string());
}

}  // namespace
}  // namespace vsk
