// The site on the cached storage, over a storage that counts its calls: idle
// polls and heartbeats reach no storage; whatever changes a PC's tokens,
// switches or queue is seen by its next call; gathered heartbeats are written
// in one batch.
#include "server/storage/cached.h"

#include <gtest/gtest.h>

#include <atomic>

#include "server/accounts.h"
#include "server/site.h"
#include "server/storage/memory.h"
#include "unit/fakes.h"

namespace vsk::server {
namespace {

using namespace std::chrono_literals;

// Every call counted, then passed to a storage in memory.
class CountingStorage final : public Storage {
 public:
  std::atomic<int> calls{0};
  MemoryStorage inner;

#define VSK_COUNTED(Ret, name, Params, Args) \
  Ret name Params override {                 \
    calls++;                                 \
    return inner.name Args;                  \
  }
  VSK_COUNTED(Result<std::optional<int64_t>>, addAccount, (const AccountRecord& a), (a))
  VSK_COUNTED(Result<std::optional<AccountRecord>>, findAccount, (std::string_view l), (l))
  VSK_COUNTED(Result<std::optional<AccountRecord>>, account, (int64_t id), (id))
  VSK_COUNTED(Result<bool>, renameAccount, (int64_t id, const std::string& n), (id, n))
  VSK_COUNTED(Result<std::vector<AccountRecord>>, accounts, (), ())
  VSK_COUNTED(Result<bool>, setPassword, (int64_t id, const std::string& h), (id, h))
  VSK_COUNTED(Result<bool>, removeAccount, (int64_t id), (id))
  VSK_COUNTED(Result<std::optional<int64_t>>, addApiKey,
              (int64_t a, const std::string& h, const std::string& l, Time t), (a, h, l, t))
  VSK_COUNTED(Result<std::vector<ApiKeyRecord>>, apiKeys, (int64_t a), (a))
  VSK_COUNTED(Result<std::optional<int64_t>>, apiKeyAccount, (const std::string& h), (h))
  VSK_COUNTED(Result<bool>, removeApiKey, (int64_t a, int64_t id), (a, id))
  VSK_COUNTED(Result<bool>, addSession, (const std::string& h, int64_t a, Time t), (h, a, t))
  VSK_COUNTED(Result<std::optional<int64_t>>, sessionAccount, (const std::string& h, Time t),
              (h, t))
  VSK_COUNTED(Result<void>, dropSession, (const std::string& h), (h))
  VSK_COUNTED(Result<bool>, addGrant, (GrantKind k, const std::string& h, const GrantRecord& g),
              (k, h, g))
  VSK_COUNTED(Result<std::optional<GrantRecord>>, takeGrant, (GrantKind k, const std::string& h),
              (k, h))
  VSK_COUNTED(Result<void>, dropExpiredGrants, (Time now), (now))
  VSK_COUNTED(Result<int64_t>, link, (const LinkRecord& l, const TokenPair& t), (l, t))
  VSK_COUNTED(Result<std::optional<TokenCheck>>, checkAccess, (const std::string& h), (h))
  VSK_COUNTED(Result<std::optional<int64_t>>, refreshOwner, (const std::string& h), (h))
  VSK_COUNTED(Result<bool>, rotate, (const std::string& h, const TokenPair& t, Time now),
              (h, t, now))
  VSK_COUNTED(Result<void>, unlink, (int64_t d), (d))
  VSK_COUNTED(Result<std::optional<DeviceRecord>>, device, (int64_t id), (id))
  VSK_COUNTED(Result<std::optional<DeviceRecord>>, findDevice, (int64_t a, const std::string& uid),
              (a, uid))
  VSK_COUNTED(Result<std::vector<DeviceRecord>>, devices, (), ())
  VSK_COUNTED(Result<std::vector<DeviceRecord>>, accountDevices, (int64_t a), (a))
  VSK_COUNTED(Result<bool>, changeDevice, (int64_t id, const DeviceChange& c, Time now),
              (id, c, now))
  VSK_COUNTED(Result<void>, saveHeartbeat, (HeartbeatRecord h), (std::move(h)))
  VSK_COUNTED(Result<void>, saveHeartbeats, (const std::vector<HeartbeatRecord>& b), (b))
  VSK_COUNTED(Result<void>, touch, (int64_t d, Time at), (d, at))
  VSK_COUNTED(Result<std::optional<int64_t>>, queueCommand, (int64_t d, const NewCommand& c),
              (d, c))
  VSK_COUNTED(Result<std::vector<QueuedCommand>>, takeCommands, (int64_t d, Time at), (d, at))
  VSK_COUNTED(Result<void>, addAnswer, (int64_t d, const Json& b, Time at), (d, b, at))
  VSK_COUNTED(Result<std::optional<std::vector<Json>>>, answers, (int64_t d), (d))
  VSK_COUNTED(Result<std::optional<CommandRecord>>, command, (int64_t id), (id))
  VSK_COUNTED(Result<std::vector<CommandRecord>>, history, (int64_t d, int64_t b, int64_t l),
              (d, b, l))
  VSK_COUNTED(Result<int64_t>, pruneHistory, (int64_t n, Time since), (n, since))
  VSK_COUNTED(Result<void>, putFile,
              (const std::string& n, const std::string& b, const std::string& s), (n, b, s))
  VSK_COUNTED(Result<std::optional<StoredFile>>, file, (const std::string& n), (n))
#undef VSK_COUNTED
};

class CachedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(seedDevAccounts(cached));
    auto code = site.pairCode({{"account", "demo"}});
    ASSERT_TRUE(code);
    auto linked = site.linkDevice({{"device_uid", "pc-1"}, {"pair_code", (*code)["code"]}});
    ASSERT_TRUE(linked) << linked.error().message;
    device = (*linked)["device_id"];
    access = (*linked)["access_token"];
    refresh = (*linked)["refresh_token"];
  }
  // Calls that reach the storage while `f` runs.
  template <class F>
  int callsDuring(F&& f) {
    int before = counting->calls;
    f();
    return counting->calls - before;
  }
  std::string poll() {
    auto r = site.getCommands(access);
    return r ? r->dump() : r.error().code;
  }

  test::FakeClock clock;
  CountingStorage* counting = new CountingStorage;
  CachedStorage cached{std::unique_ptr<Storage>(counting)};
  Site site{clock, 3600s, cached};
  int64_t device = 0;
  std::string access, refresh;
};

TEST_F(CachedTest, IdlePollsAndHeartbeatsReachNoStorage) {
  // Before its first poll the PC's token and queue are not known: its calls
  // go to the handler threads.
  EXPECT_FALSE(site.answersFromMemory(access, true));
  EXPECT_FALSE(site.answersFromMemory(access, false));
  EXPECT_EQ(poll(), R"({"commands":[],"fast":false})");
  EXPECT_TRUE(site.answersFromMemory(access, true));
  EXPECT_TRUE(site.answersFromMemory(access, false));
  EXPECT_FALSE(site.answersFromMemory("not-a-token", false));
  EXPECT_FALSE(site.answersFromMemory("", false));
  EXPECT_EQ(callsDuring([&] {
              for (int i = 0; i < 50; ++i) {
                clock.advance(1s);
                EXPECT_EQ(poll(), R"({"commands":[],"fast":false})");
                EXPECT_TRUE(site.heartbeat(access, {{"status", {{"i", i}}}, {"name", "Den"}}));
              }
            }),
            0);

  // One batch writes them all, with the last time the PC was seen.
  EXPECT_EQ(callsDuring([&] { ASSERT_TRUE(cached.flush()); }), 1);
  auto d = counting->inner.device(device);
  ASSERT_TRUE(d && *d);
  EXPECT_EQ((*d)->heartbeats, 50);
  EXPECT_EQ((*d)->lastHeartbeat, Json({{"status", {{"i", 49}}}, {"name", "Den"}}));
  EXPECT_EQ((*d)->name, "Den");
  EXPECT_EQ((*d)->lastSeen, clock.now());
  EXPECT_EQ(callsDuring([&] { ASSERT_TRUE(cached.flush()); }), 0);
}

TEST_F(CachedTest, ChangesReachTheNextCall) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string poll;  // what the next poll gets
  };
  const Case cases[] = {
      {"a queued command",
       [&] {
         ASSERT_TRUE(site.queueCommand({{"device_id", device}, {"command", "ping"}}));
       },
       R"({"commands":[{"command":"ping","id":1,"params":{}}],"fast":false})"},
      {"another process queued one",
       [&] {
         ASSERT_TRUE(counting->inner.queueCommand(device, {"beep"}));
         cached.workQueued(device);
       },
       R"({"commands":[{"command":"beep","id":2,"params":{}}],"fast":false})"},
      {"the fast switch",
       [&] {
         ASSERT_TRUE(site.changeDevice({{"device_id", device}, {"fast", true}}));
       },
       R"({"commands":[],"fast":true})"},
      {"another process changed the PC",
       [&] {
         ASSERT_TRUE(counting->inner.changeDevice(device, {.fast = false}, clock.now()));
         cached.deviceChanged(device);
       },
       R"({"commands":[],"fast":false})"},
      {"the feed was lost",
       [&] {
         ASSERT_TRUE(counting->inner.queueCommand(device, {"missed"}));
         cached.forgetAll();
       },
       R"({"commands":[{"command":"missed","id":3,"params":{}}],"fast":false})"},
      {"expired on the website",
       [&] {
         ASSERT_TRUE(site.changeDevice({{"device_id", device}, {"expire_tokens", true}}));
       },
       "token_expired"},
      {"a refresh ends expired tokens",
       [&] {
         auto r = site.refresh({{"refresh_token", refresh}});
         ASSERT_TRUE(r);
         refresh = (*r)["refresh_token"];
       },
       "invalid_token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    poll();  // known idle and its token cached
    c.change();
    // Whatever changed, the next poll is not answered from memory alone.
    EXPECT_FALSE(site.answersFromMemory(access, true));
    EXPECT_EQ(poll(), c.poll);
  }

  // Revoking ends the fresh token at once.
  auto r = site.refresh({{"refresh_token", refresh}});
  ASSERT_TRUE(r);
  access = (*r)["access_token"];
  EXPECT_EQ(poll(), R"({"commands":[],"fast":false})");
  ASSERT_TRUE(site.changeDevice({{"device_id", device}, {"revoke", true}}));
  EXPECT_EQ(poll(), "revoked");
}

TEST_F(CachedTest, TheTokenCacheIsBounded) {
  CountingStorage* inner = new CountingStorage;
  CachedStorage small(std::unique_ptr<Storage>(inner), 2);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(small.link({1, "pc-" + std::to_string(i), "", "", ""},
                           {"a" + std::to_string(i), clock.now() + 1h, "r" + std::to_string(i)}));
  auto checks = [&](std::vector<std::string> hashes) {
    int before = inner->calls;
    for (const auto& h : hashes) EXPECT_TRUE(small.checkAccess(h));
    return inner->calls - before;
  };
  EXPECT_EQ(checks({"a0", "a1"}), 2);
  EXPECT_EQ(checks({"a0", "a1"}), 0);
  EXPECT_EQ(checks({"a2"}), 1);  // a0, the least recently used, goes
  EXPECT_EQ(checks({"a1", "a2"}), 0);
  EXPECT_EQ(checks({"a0"}), 1);
  // Unknown tokens are never kept: guesses cannot fill the cache.
  EXPECT_EQ(checks({}), 0);
  auto unknown = small.checkAccess("guess");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
  EXPECT_EQ(checks({"a0", "a2"}), 0);
}

}  // namespace
}  // namespace vsk::server
