// Storage in the process's memory, gone when it ends: for development and
// tests only (the program offers it with --dev alone).
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "server/storage/storage.h"

namespace vsk::server {

// Each kind of record has its own map, and one mutex covers them all. Accounts and devices are
// found by number; tokens, API keys and grants are found by hash, and both token maps lead back to
// a device number, so taking a device's tokens away means going through access_ and refresh_
// alike. The private helpers expect the mutex to be held already, which lets one public call
// combine several of them as a single step.
class MemoryStorage final : public Storage {
 public:
  Result<std::optional<int64_t>> addAccount(const AccountRecord& a) override;
  Result<std::optional<AccountRecord>> findAccount(std::string_view login) override;
  Result<std::optional<AccountRecord>> account(int64_t id) override;
  Result<bool> renameAccount(int64_t id, const std::string& name) override;
  Result<std::vector<AccountRecord>> accounts() override;
  Result<bool> setPassword(int64_t id, const std::string& passwordHash) override;
  Result<bool> removeAccount(int64_t id) override;
  Result<bool> addApiKey(int64_t account, const std::string& hash, Time created) override;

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
  Result<bool> changeDevice(int64_t id, const DeviceChange& c, Time now) override;
  Result<void> saveHeartbeat(const HeartbeatRecord& h) override;
  Result<void> saveHeartbeats(const std::vector<HeartbeatRecord>& batch) override;
  Result<void> touch(int64_t device, Time at) override;

  Result<std::optional<int64_t>> queueCommand(int64_t device, const std::string& command,
                                              const Json& params) override;
  Result<std::vector<QueuedCommand>> takeCommands(int64_t device) override;
  Result<void> addAnswer(int64_t device, const Json& body) override;
  Result<std::optional<std::vector<Json>>> answers(int64_t device) override;

  Result<void> putFile(const std::string& name, const std::string& bytes,
                       const std::string& sha256) override;
  Result<std::optional<StoredFile>> file(const std::string& name) override;

 private:
  // Under mu_.
  void keepHeartbeat(const HeartbeatRecord& h);
  // The queue and the answers sit inside the device's map entry, so erasing the entry takes them
  // along, as the cascades do in the SQL tables.
  struct Device {
    DeviceRecord record;  // queued and answers are counted from the lists below
    std::vector<QueuedCommand> queue;
    std::vector<Json> answers;
  };
  // Access tokens carry their own expiry, while refresh_ maps a hash to the bare device number.
  struct Access {
    int64_t device = 0;
    Time expires;
  };

  // With mu_ held.
  void dropTokens(int64_t device);
  void addTokens(int64_t device, const TokenPair& t);
  // Gives a copy, because the two counts are worked out from the list sizes at the moment of
  // asking.
  DeviceRecord view(const Device& d) const;

  // Not recursive: a thread that holds it must not lock it again, so code running under it must
  // not call a method that locks.
  std::mutex mu_;
  std::map<int64_t, AccountRecord> accounts_;
  // The kind is part of the key, so one hash under two kinds is two separate grants.
  std::map<std::pair<GrantKind, std::string>, GrantRecord> grants_;
  std::map<int64_t, Device> devices_;
  std::map<std::string, Access, std::less<>> access_;
  std::map<std::string, int64_t, std::less<>> refresh_;
  std::map<std::string, StoredFile, std::less<>> files_;
  std::map<std::string, int64_t, std::less<>> apiKeys_;  // hash to account
  // One counter for the whole storage, not one for each device.
  int64_t nextCommand_ = 1;
};

}  // namespace vsk::server
