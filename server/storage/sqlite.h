// Storage in one SQLite file under the data folder: the default, for one
// server process on one machine. Write-ahead log, every commit synced to disk
// before it is acknowledged, foreign keys enforced.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "server/storage/sqlite_db.h"
#include "server/storage/storage.h"

namespace vsk::server {

class SqliteStorage final : public Storage {
 public:
  static constexpr const char* kFileName = "voskari.db";

  // Opens DIR/voskari.db, making the folder (owner only) and the file when
  // missing, and brings the schema up to date; refuses a newer schema.
  [[nodiscard]] static Result<std::unique_ptr<SqliteStorage>> open(const std::string& dataDir);

  // Whether another connection (another process on the same file: the
  // account commands, a second server) has committed a change since the last
  // time this was asked (or the file was opened). True when it cannot tell.
  bool changedElsewhere();

  Result<std::optional<int64_t>> addAccount(const AccountRecord& a) override;
  Result<std::optional<AccountRecord>> findAccount(std::string_view login) override;
  Result<std::optional<AccountRecord>> account(int64_t id) override;
  Result<bool> renameAccount(int64_t id, const std::string& name) override;
  Result<std::vector<AccountRecord>> accounts() override;
  Result<bool> setPassword(int64_t id, const std::string& passwordHash) override;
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
  explicit SqliteStorage(SqliteDb db) : db_(std::move(db)) {}
  Result<std::vector<DeviceRecord>> selectDevices(std::optional<int64_t> id,
                                                  std::optional<int64_t> account = std::nullopt);

  std::mutex mu_;
  SqliteDb db_;
  int64_t dataVersion_ = -1;
};

}  // namespace vsk::server
