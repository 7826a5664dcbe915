// The storage as the website's hot path sees it: a storage with the answers a
// polling PC needs most kept in memory in front of it, so that a poll with
// nothing queued and a heartbeat need no database call.
//
// - Token checks: a bounded cache of access-token hashes and what each stands
//   for, the least recently used going first when it is full. A PC's entries go
//   when anything about its tokens or switches changes (linking, unlinking, a
//   refresh, a change from the website's side).
// - Work: the PCs known to have nothing queued. A PC is not known until one of
//   its polls found its queue empty; queueing a command for it forgets that.
// - Heartbeats and last-seen times: gathered per PC and written in one batch
//   by flush(), which the owner calls on a short interval and at the end.
//
// Changes made by other processes on the same database reach this one through
// workQueued and deviceChanged (see storage/change_feed.h); forgetAll when that
// feed was interrupted and may have missed some.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "server/storage/storage.h"

namespace vsk::server {

// Where changes made elsewhere are told.
class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  // A command was queued for the PC.
  virtual void workQueued(int64_t device) = 0;
  // The PC's tokens or switches changed.
  virtual void deviceChanged(int64_t device) = 0;
  // Changes may have been missed: trust nothing kept.
  virtual void forgetAll() = 0;
};

class CachedStorage final : public Storage, public ChangeSink {
 public:
  static constexpr size_t kDefaultTokens = 100'000;

  explicit CachedStorage(std::unique_ptr<Storage> inner, size_t maxTokens = kDefaultTokens);
  // Writes what is gathered.
  ~CachedStorage() override;

  // Writes the gathered heartbeats and last-seen times in one batch. Kept for
  // the next flush when the storage fails.
  Result<void> flush() override;
  bool answersFromMemory(const std::string& accessHash, bool idleToo) override;
  // Flushes every `interval` on a thread of its own until the object goes.
  // `changedElsewhere`, when given, is asked on the same beat whether another
  // process changed the storage (the command line on the same SQLite file):
  // then everything kept is forgotten.
  void flushEvery(std::chrono::milliseconds interval,
                  std::function<bool()> changedElsewhere = nullptr);
  // Something to end before the cache goes (the feed that calls it).
  void keep(std::shared_ptr<void> feed) { feed_ = std::move(feed); }

  void workQueued(int64_t device) override;
  void deviceChanged(int64_t device) override;
  void forgetAll() override;

  Result<std::optional<int64_t>> addAccount(const AccountRecord& a) override;
  Result<std::optional<AccountRecord>> findAccount(std::string_view login) override;
  Result<std::optional<AccountRecord>> account(int64_t id) override;
  Result<bool> renameAccount(int64_t id, const std::string& name) override;
  Result<std::vector<AccountRecord>> accounts() override;
  Result<bool> setPassword(int64_t id, const std::string& passwordHash) override;
  // Forgets everything kept: the account's PCs and their tokens are gone.
  Result<bool> removeAccount(int64_t id) override;
  Result<std::optional<int64_t>> addApiKey(int64_t account, const std::string& hash,
                                           const std::string& label, Time created) override;
  Result<std::vector<ApiKeyRecord>> apiKeys(int64_t account) override;
  Result<std::optional<int64_t>> apiKeyAccount(const std::string& hash) override;
  Result<bool> removeApiKey(int64_t account, int64_t id) override;
  Result<bool> addSession(const std::string& hash, int64_t account, Time expires) override;
  Result<std::optional<int64_t>> sessionAccount(const std::string& hash, Time now) override;
  Result<void> dropSession(const std::string& hash) override;
  Result<bool> addGrant(GrantKind kind, const std::string& hash, const GrantRecord& g) override;
  Result<std::optional<GrantRecord>> takeGrant(GrantKind kind, const std::string& hash) override;
  Result<void> dropExpiredGrants(Time now) override;
  Result<int64_t> link(const LinkRecord& l, const TokenPair& tokens) override;
  Result<std::optional<TokenCheck>> checkAccess(const std::string& accessHash) override;
  Result<std::optional<int64_t>> refreshOwner(const std::string& refreshHash) override;
  Result<bool> rotate(const std::string& refreshHash, const TokenPair& next, Time now) override;
  Result<void> unlink(int64_t device) override;
  Result<std::optional<DeviceRecord>> device(int64_t id) override;
  Result<std::optional<DeviceRecord>> findDevice(int64_t account, const std::string& uid) override;
  Result<std::vector<DeviceRecord>> devices() override;
  Result<std::vector<DeviceRecord>> accountDevices(int64_t account) override;
  Result<bool> changeDevice(int64_t id, const DeviceChange& c, Time now) override;
  Result<void> saveHeartbeat(HeartbeatRecord h) override;
  Result<void> saveHeartbeats(const std::vector<HeartbeatRecord>& batch) override;
  Result<void> touch(int64_t device, Time at) override;
  Result<std::optional<int64_t>> queueCommand(int64_t device, const NewCommand& c) override;
  Result<std::vector<QueuedCommand>> takeCommands(int64_t device, Time at) override;
  Result<void> addAnswer(int64_t device, const Json& body, Time at) override;
  Result<std::optional<std::vector<Json>>> answers(int64_t device) override;
  Result<std::optional<CommandRecord>> command(int64_t id) override;
  Result<std::vector<CommandRecord>> history(int64_t device, int64_t before,
                                             int64_t limit) override;
  Result<int64_t> pruneHistory(int64_t perDevice, Time since) override;
  Result<void> putFile(const std::string& name, const std::string& bytes,
                       const std::string& sha256) override;
  Result<std::optional<StoredFile>> file(const std::string& name) override;

 private:
  struct Entry {
    TokenCheck check;
    std::list<std::string>::iterator age;
  };
  // Under mu_.
  void forgetDevice(int64_t device);
  void forgetToken(std::string hash);
  void gather(HeartbeatRecord h);

  std::unique_ptr<Storage> inner_;
  const size_t maxTokens_;

  std::mutex mu_;
  // Bumped by every change that may make a storage answer fetched meanwhile
  // out of date, so that such an answer is not kept.
  uint64_t changes_ = 0;
  std::unordered_map<std::string, Entry> tokens_;
  std::list<std::string> recent_;  // token hashes, most recently used first
  std::unordered_map<int64_t, std::unordered_set<std::string>> tokensOf_;
  std::unordered_set<int64_t> idle_;             // PCs known to have nothing queued
  std::map<int64_t, HeartbeatRecord> gathered_;  // not yet written

  std::mutex flushMu_;  // one flush at a time, in order
  std::condition_variable stopFlushing_;
  bool stopping_ = false;
  std::thread flusher_;
  std::shared_ptr<void> feed_;
};

}  // namespace vsk::server
