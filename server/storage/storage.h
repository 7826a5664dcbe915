// The storage port: what the website keeps between requests and across
// restarts, in plain records. The site decides; a storage only keeps, and each
// call is one atomic change. Not a cache: whatever keeps hot answers in memory
// sits in front of this port.
//
// Secrets never reach a storage: tokens, tickets and pairing codes arrive as
// their SHA-256 in hex (see secretHash), so a copy of the data gives no usable
// token.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace vsk::server {

struct AccountRecord {
  int64_t id = 0;  // given by the storage
  std::string email;
  std::string userName;      // "" for none
  std::string name;          // shown to people
  std::string passwordHash;  // an Argon2id string
  bool pairingOnly = false;  // password login from a PC refused: it must pair with a code
};

// A login ticket (for one PC) or a pairing code (for any PC of the account).
enum class GrantKind { ticket, pairCode };
struct GrantRecord {
  int64_t account = 0;
  std::string deviceUID;  // tickets only: the PC that logged in
  Time expires;
};

// The hashes of a freshly issued access and refresh token.
struct TokenPair {
  std::string accessHash;
  Time accessExpires;
  std::string refreshHash;
};

// What linking says about the PC.
struct LinkRecord {
  int64_t account = 0;
  std::string deviceUID, name, os, appVersion;
};

// What an access token stands for: everything the answer to a PC's call needs
// besides the call's own work.
struct TokenCheck {
  int64_t device = 0;
  Time expires;
  bool linked = false;
  bool revoked = false;
  bool fast = false;
  Json update = nullptr;  // the offer, or null
};

struct DeviceRecord {
  int64_t id = 0;
  int64_t account = 0;
  std::string accountEmail;
  std::string uid, name, os, appVersion;
  std::string label;  // the owner's name for the PC; "" for none (its own name shows)
  bool linked = false;
  bool revoked = false;
  bool fast = false;
  std::optional<int64_t> tokenLifetime;  // seconds; none: the site's own
  Json update = nullptr;
  int64_t heartbeats = 0;
  Json lastHeartbeat = nullptr;
  Time lastSeen = kZeroTime;
  int64_t queued = 0;   // commands not yet handed out
  int64_t answers = 0;  // command answers kept
};

// Changes to a PC made on the website's side; absent members stay as they are.
struct DeviceChange {
  std::optional<int64_t> tokenLifetime = std::nullopt;
  bool expireTokens = false;  // its access tokens count as expired from `now` on
  bool revoke = false;
  std::optional<bool> fast = std::nullopt;
  std::optional<Json> update = std::nullopt;
  std::optional<std::string> label = std::nullopt;
};

// One or more heartbeats of a PC, gathered: `beats` of them, the last one's
// body and time. With no beats the PC was only seen (a poll): its last-seen
// time changes and nothing else.
struct HeartbeatRecord {
  int64_t device = 0;
  Json body;
  Time at;
  // Empty: keep the stored one.
  std::string name, os, appVersion;
  int64_t beats = 1;
};

struct QueuedCommand {
  int64_t id = 0;
  std::string command;
  Json params;
  auto operator<=>(const QueuedCommand&) const = default;
};

// A command as it is queued.
struct NewCommand {
  std::string command = {};
  Json params = Json::object();
  // Who queued it and from where, as the owner reads it in the PC's history.
  std::string origin = {};
  Time at = kZeroTime;
};

// A command with what became of it: queued, handed to the PC (sent), answered.
struct CommandRecord {
  int64_t id = 0;
  int64_t device = 0;
  std::string command;
  Json params = Json::object();
  std::string origin;
  Time queued = kZeroTime;
  Time sent = kZeroTime;      // zero: still queued
  Time answered = kZeroTime;  // zero: no answer yet
  Json answer = nullptr;      // the PC's answer as it came
};

struct ApiKeyRecord {
  int64_t id = 0;
  std::string label;
  Time created = kZeroTime;
};

struct StoredFile {
  std::shared_ptr<const std::string> bytes;
  std::string sha256;  // hex
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Accounts. addAccount gives the new id, or nullopt when the e-mail or user
  // name (compared without regard to case) is taken.
  virtual Result<std::optional<int64_t>> addAccount(const AccountRecord& a) = 0;
  // By e-mail or user name as typed: blanks around it and the case of letters
  // do not matter.
  virtual Result<std::optional<AccountRecord>> findAccount(std::string_view login) = 0;
  virtual Result<std::optional<AccountRecord>> account(int64_t id) = 0;
  // False when there is no such account.
  virtual Result<bool> renameAccount(int64_t id, const std::string& name) = 0;
  // Every account, in order of id.
  virtual Result<std::vector<AccountRecord>> accounts() = 0;
  // False when there is no such account.
  virtual Result<bool> setPassword(int64_t id, const std::string& passwordHash) = 0;
  // The account goes, and with it its PCs (their tokens, queues and answers),
  // its tickets, pairing codes and API keys. False when there is no such account.
  virtual Result<bool> removeAccount(int64_t id) = 0;
  // Keeps an API key of the account, by hash; gives its id. nullopt when there
  // is no such account or the hash is in use already.
  virtual Result<std::optional<int64_t>> addApiKey(int64_t account, const std::string& hash,
                                                   const std::string& label, Time created) = 0;
  // The account's keys, oldest first.
  virtual Result<std::vector<ApiKeyRecord>> apiKeys(int64_t account) = 0;
  // The account a key hash belongs to.
  virtual Result<std::optional<int64_t>> apiKeyAccount(const std::string& hash) = 0;
  // False when the account has no key with this id.
  virtual Result<bool> removeApiKey(int64_t account, int64_t id) = 0;

  // Owners' signed-in sessions, by hash. addSession is false when the hash is
  // in use already; an expired session is no session.
  virtual Result<bool> addSession(const std::string& hash, int64_t account, Time expires) = 0;
  virtual Result<std::optional<int64_t>> sessionAccount(const std::string& hash, Time now) = 0;
  virtual Result<void> dropSession(const std::string& hash) = 0;

  // Tickets and pairing codes, by hash. addGrant is false when the hash is in
  // use already; takeGrant removes the grant whatever the caller then decides.
  virtual Result<bool> addGrant(GrantKind kind, const std::string& hash, const GrantRecord& g) = 0;
  virtual Result<std::optional<GrantRecord>> takeGrant(GrantKind kind, const std::string& hash) = 0;
  // Drops expired grants and sessions.
  virtual Result<void> dropExpiredGrants(Time now) = 0;

  // Links the account's PC with this uid, a new device or the one linked
  // before: linked, no longer revoked, its details replaced, every earlier
  // token ended and `tokens` issued. Gives the device id.
  virtual Result<int64_t> link(const LinkRecord& l, const TokenPair& tokens) = 0;
  virtual Result<std::optional<TokenCheck>> checkAccess(const std::string& accessHash) = 0;
  // The device a refresh token was issued to.
  virtual Result<std::optional<int64_t>> refreshOwner(const std::string& refreshHash) = 0;
  // Spends the refresh token for `next`; the device's access tokens expired by
  // `now` go. False when the token was spent meanwhile.
  virtual Result<bool> rotate(const std::string& refreshHash, const TokenPair& next, Time now) = 0;
  // The PC unlinked by itself: every token ends.
  virtual Result<void> unlink(int64_t device) = 0;

  virtual Result<std::optional<DeviceRecord>> device(int64_t id) = 0;
  // The account's PC with this uid, linked or not.
  virtual Result<std::optional<DeviceRecord>> findDevice(int64_t account,
                                                         const std::string& uid) = 0;
  // Every device, in order of id.
  virtual Result<std::vector<DeviceRecord>> devices() = 0;
  // The account's devices, in order of id.
  virtual Result<std::vector<DeviceRecord>> accountDevices(int64_t account) = 0;
  // False when there is no such device.
  virtual Result<bool> changeDevice(int64_t id, const DeviceChange& c, Time now) = 0;
  // By value: a heartbeat's status is kept, not copied.
  virtual Result<void> saveHeartbeat(HeartbeatRecord h) = 0;
  // Many PCs' heartbeats in one change, at most one record per device.
  virtual Result<void> saveHeartbeats(const std::vector<HeartbeatRecord>& batch) = 0;
  // The PC was seen (a poll).
  virtual Result<void> touch(int64_t device, Time at) = 0;

  // Commands get ids counting up across all devices; nullopt for no such device.
  virtual Result<std::optional<int64_t>> queueCommand(int64_t device, const NewCommand& c) = 0;
  // The device's queue, oldest first, each handed out once: sent `at`. What
  // the PC alone needed to see (a Wi-Fi password) is not kept once it is sent.
  virtual Result<std::vector<QueuedCommand>> takeCommands(int64_t device, Time at) = 0;
  // Keeps the answer, and when its "id" names a command of this device that
  // has no answer yet, that command's answer.
  virtual Result<void> addAnswer(int64_t device, const Json& body, Time at) = 0;
  // Oldest first; nullopt for no such device.
  virtual Result<std::optional<std::vector<Json>>> answers(int64_t device) = 0;
  virtual Result<std::optional<CommandRecord>> command(int64_t id) = 0;
  // The device's commands with ids below `before` (0: from the newest), newest
  // first, at most `limit`.
  virtual Result<std::vector<CommandRecord>> history(int64_t device, int64_t before,
                                                     int64_t limit) = 0;
  // Keeps each device's newest `perDevice` commands and answers, and of those
  // only the ones made at or after `since`; gives how many rows went.
  virtual Result<int64_t> pruneHistory(int64_t perDevice, Time since) = 0;

  // Uploaded files, by name; storing a name again replaces the file.
  virtual Result<void> putFile(const std::string& name, const std::string& bytes,
                               const std::string& sha256) = 0;
  virtual Result<std::optional<StoredFile>> file(const std::string& name) = 0;

  // Writes whatever the storage has held back to write in a batch; nothing for
  // a storage that writes every change at once.
  virtual Result<void> flush() { return {}; }

  // True when a call with this access token needs nothing but memory: what
  // the token stands for is known, and with `idleToo`, that its PC has nothing
  // queued. Such a call is answered where its request was read, without a
  // turn through the handler threads; false from a storage that keeps nothing
  // in memory.
  virtual bool answersFromMemory(const std::string& /*accessHash*/, bool /*idleToo*/) {
    return false;
  }
};

// The hex SHA-256 of a secret, the form in which tokens, tickets and codes are
// kept; nullopt only if hashing fails.
std::optional<std::string> secretHash(std::string_view secret);

// The parameters as kept once the PC has them: secrets hidden. nullopt when
// there is nothing to hide.
std::optional<Json> paramsWithoutSecrets(const Json& params);

// The form in which logins are compared: blanks around dropped, ASCII letters
// in lower case.
std::string loginKey(std::string_view login);

}  // namespace vsk::server
