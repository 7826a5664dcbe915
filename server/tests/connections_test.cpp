// Every linked PC keeps a connection open to the website: the server holds as
// many as its descriptors allow, not the handful a page on loopback needs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "server/open_files.h"
#include "server/server.h"
#include "server/storage/memory.h"
#include "server/tests/kept_connection.h"

namespace vsk::server::test {
namespace {

TEST(ConnectionsTest, CapFollowsTheLimitOnOpenFiles) {
  struct Case {
    uint64_t openFiles;
    size_t cap;
  };
  const Case cases[] = {
      {1024, 1024 - kReservedDescriptors},
      {65'536, 65'536 - kReservedDescriptors},
      // Too small for the reserve: half of it still serves.
      {100, 50},
      {1, 1},
      {0, 1},
      {UINT64_MAX, kMostConnections},
      {50'000'000, kMostConnections},
  };
  for (const auto& c : cases) EXPECT_EQ(connectionCap(c.openFiles), c.cap) << c.openFiles;
}

TEST(ConnectionsTest, RaisingTheLimitNeverLowersIt) {
  const uint64_t before = openFilesLimit();
  EXPECT_GE(raiseOpenFilesLimit(), before);
}

// More kept-alive PCs than a fixed cap of a few hundred would hold: each is
// answered twice on its own connection, and none is closed to make room.
TEST(ConnectionsTest, ManyKeptAliveConnectionsAreAllServed) {
  constexpr int kPcs = 400;
  if (raiseOpenFilesLimit() < 3 * kPcs) GTEST_SKIP() << "too few descriptors for the test";
  auto started = Server::start({}, std::make_unique<MemoryStorage>());
  ASSERT_TRUE(started) << started.error().text;
  const auto base = (*started)->baseURL();
  std::vector<std::unique_ptr<KeptConnection>> pcs;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kPcs; ++i) {
      if (round == 0) pcs.push_back(std::make_unique<KeptConnection>(base));
      ASSERT_NO_FATAL_FAILURE(pcs[i]->request("GET", "/healthz", ""));
      ASSERT_EQ(pcs[i]->answer().status, 200) << "connection " << i << " in round " << round;
    }
  }
}

}  // namespace
}  // namespace vsk::server::test
