/*
 * Keeps all records in one SQLite file, over a single connection that a mutex shares among
 * threads. Opening prepares the folder, sets up the connection, brings the tables to the current
 * version and notes the change counter; only then is the storage handed out. Public calls take the
 * lock, run statements with bound values and turn rows into records by column position. Work that
 * needs several statements to hold together goes through a transaction and takes effect at its
 * commit. Unknown ids and taken hashes mostly come back as an empty value or false, leaving errors
 * for the database itself.
 */
#include "server/storage/sqlite.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "server/storage/schema.h"

namespace vsk::server {
namespace {

// A database runs each step once, so a change to the tables needs a new step at the end and a
// higher kSchemaVersion; editing an old step would not reach existing files. Step 3 copies
// api_keys into a new table because SQLite cannot add a primary key column to an existing one. The
// copy leaves out id and label, so old keys are numbered afresh and get an empty label. Dropping
// the old table drops its index too, which frees the name for the new index.
const Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  user_name TEXT NOT NULL DEFAULT '',
  user_name_key TEXT UNIQUE,
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  pairing_only INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE grants (
  kind INTEGER NOT NULL,
  hash TEXT NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  device_uid TEXT NOT NULL DEFAULT '',
  expires INTEGER NOT NULL,
  PRIMARY KEY (kind, hash)
);
CREATE INDEX grants_account ON grants (account_id);
CREATE TABLE devices (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  uid TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  os TEXT NOT NULL DEFAULT '',
  app_version TEXT NOT NULL DEFAULT '',
  linked INTEGER NOT NULL DEFAULT 0,
  revoked INTEGER NOT NULL DEFAULT 0,
  fast INTEGER NOT NULL DEFAULT 0,
  token_lifetime INTEGER,
  update_offer TEXT,
  heartbeats INTEGER NOT NULL DEFAULT 0,
  last_heartbeat TEXT,
  last_seen INTEGER,
  UNIQUE (account_id, uid)
);
CREATE TABLE access_tokens (
  hash TEXT PRIMARY KEY,
  device_id INTEGER NOT NULL REFERENCES devices (id) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE INDEX access_tokens_device ON access_tokens (device_id);
CREATE TABLE refresh_tokens (
  hash TEXT PRIMARY KEY,
  device_id INTEGER NOT NULL REFERENCES devices (id) ON DELETE CASCADE
);
CREATE INDEX refresh_tokens_device ON refresh_tokens (device_id);
CREATE TABLE commands (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  device_id INTEGER NOT NULL REFERENCES devices (id) ON DELETE CASCADE,
  command TEXT NOT NULL,
  params TEXT NOT NULL,
  sent INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX commands_queue ON commands (device_id, sent, id);
CREATE TABLE answers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  device_id INTEGER NOT NULL REFERENCES devices (id) ON DELETE CASCADE,
  body TEXT NOT NULL
);
CREATE INDEX answers_device ON answers (device_id, id);
CREATE TABLE files (
  name TEXT PRIMARY KEY,
  bytes BLOB NOT NULL,
  sha256 TEXT NOT NULL
);
)sql"},
    {2, R"sql(
CREATE TABLE api_keys (
  hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  created INTEGER NOT NULL
);
CREATE INDEX api_keys_account ON api_keys (account_id);
)sql"},
    {3, R"sql(
ALTER TABLE commands ADD COLUMN origin TEXT NOT NULL DEFAULT '';
ALTER TABLE commands ADD COLUMN queued_at INTEGER;
ALTER TABLE commands ADD COLUMN sent_at INTEGER;
ALTER TABLE commands ADD COLUMN answered_at INTEGER;
ALTER TABLE commands ADD COLUMN answer TEXT;
CREATE INDEX commands_history ON commands (device_id, id);
CREATE INDEX commands_age ON commands (queued_at);
ALTER TABLE answers ADD COLUMN at INTEGER;
CREATE INDEX answers_age ON answers (at);
ALTER TABLE devices ADD COLUMN label TEXT NOT NULL DEFAULT '';
CREATE TABLE api_keys_v3 (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  hash TEXT NOT NULL UNIQUE,
  account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  label TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL
);
INSERT INTO api_keys_v3 (hash, account_id, created) SELECT hash, account_id, created FROM api_keys;
DROP TABLE api_keys;
ALTER TABLE api_keys_v3 RENAME TO api_keys;
CREATE INDEX api_keys_account ON api_keys (account_id);
CREATE TABLE sessions (
  hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  expires INTEGER NOT NULL
);
CREATE INDEX sessions_account ON sessions (account_id);
)sql"},
};
// Compares the number of steps alone: they must also be numbered 1, 2, 3 in this order, since
// migrate runs them as listed.
static_assert(std::size(kMigrations) == kSchemaVersion);

// Runs `sql` and gives the first column of its first row, if any.
template <class... A>
Result<std::optional<int64_t>> oneInteger(SqliteDb& db, std::string_view sql, const A&... args) {
  VSK_TRY(q, db.query(sql, args...));
  // One step is enough for INSERT or DELETE with RETURNING too, as SQLite makes the whole change
  // before it gives the first row.
  VSK_TRY(row, q.step());
  // No row and a NULL both read as nothing. max(version) on an empty table is one row holding
  // NULL, which is how migrate recognises a new database.
  if (!row || q.isNull(0)) return std::nullopt;
  return q.integer(0);
}

// SQLite reads a NULL as 0 when asked for an integer, so columns where NULL has its own meaning,
// such as token_lifetime, must be read through here.
std::optional<int64_t> optionalInteger(const SqliteStatement& q, int col) {
  if (q.isNull(col)) return std::nullopt;
  return q.integer(col);
}
std::optional<std::string> optionalText(const SqliteStatement& q, int col) {
  if (q.isNull(col)) return std::nullopt;
  return q.text(col);
}

// An account without a user name gets NULL, not an empty string: user_name_key is UNIQUE, which
// lets many NULLs stand side by side but would let in one empty string alone.
std::optional<std::string> userNameKey(const std::string& userName) {
  auto key = loginKey(userName);
  if (key.empty()) return std::nullopt;
  return key;
}

// Checking the version, running the steps and writing the new version share one transaction, so a
// step that fails leaves the file at its old version. A file at version 1 runs steps 2 and 3 and
// ends with 3; a new one starts from 0 and runs all three.
Result<void> migrate(SqliteDb& db) {
  VSK_TRY(tx, SqliteTransaction::begin(db));
  VSK_CHECK(db.script("CREATE TABLE IF NOT EXISTS voskari_schema (version INTEGER NOT NULL)"));
  VSK_TRY(found, oneInteger(db, "SELECT max(version) FROM voskari_schema"));
  int64_t at = found.value_or(0);
  if (at > kSchemaVersion) return fail(schemaTooNew(static_cast<int>(at)));
  // Nothing to commit: a file at this version already has the table, so the CREATE above did
  // nothing.
  if (at == kSchemaVersion) return {};
  for (const auto& m : kMigrations) {
    if (m.version > at) VSK_CHECK(db.script(m.sql));
  }
  // The table keeps a single row, replaced together with the steps it vouches for.
  VSK_CHECK(db.run("DELETE FROM voskari_schema"));
  VSK_CHECK(db.run("INSERT INTO voskari_schema (version) VALUES (?1)", int64_t{kSchemaVersion}));
  return tx.commit();
}

// These numbers are stored in grants and are part of its primary key. Changing one would leave the
// grants already in the file out of reach.
int kindNumber(GrantKind k) {
  return k == GrantKind::ticket ? 1 : 2;
}

// Reads by position, so it must keep the column order of kAccountColumns, and that order must also
// fit the fields of AccountRecord.
AccountRecord accountRow(const SqliteStatement& q) {
  return AccountRecord{q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4), q.integer(5) != 0};
}

constexpr const char* kAccountColumns =
    "SELECT id, email, user_name, name, password_hash, pairing_only FROM accounts ";

}  // namespace

Result<std::unique_ptr<SqliteStorage>> SqliteStorage::open(const std::string& dataDir) {
  std::error_code ec;
  // True only when a folder was made, so one that already exists keeps the permissions its owner
  // gave it.
  if (std::filesystem::create_directories(dataDir, ec))
    std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all, ec);
  // One check serves both calls: an existing folder gives false with ec clear and passes.
  if (ec) return fail("cannot make the data folder " + dataDir + ": " + ec.message());
  auto path = (std::filesystem::path(dataDir) / kFileName).string();
  VSK_TRY(db, SqliteDb::open(path));
  // The file holds password hashes: the owner alone reads it (the log and
  // shared-memory files beside it take the same mode).
  chmod(path.c_str(), S_IRUSR | S_IWUSR);
  // Another process (a backup) may hold the lock for a moment.
  sqlite3_busy_timeout(db.handle(), 10000);
  // FULL: a commit is on disk before the caller hears of it, so an answer the
  // website gave is never lost to a crash or power cut.
  VSK_CHECK(db.script("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL"));
  {
    VSK_TRY(q, db.query("PRAGMA journal_mode = WAL"));
    VSK_TRY(row, q.step());
    if (!row || q.text(0) != "wal")
      return fail("sqlite: " + path + " cannot use a write-ahead log (journal mode " +
                  (row ? q.text(0) : std::string("unknown")) + ")");
  }
  if (auto done = migrate(db); !done)
    return fail(Error{ErrorKind::plain, path + ": " + done.error().text, {}, 0});
  auto storage = std::unique_ptr<SqliteStorage>(new SqliteStorage(std::move(db)));
  // From here on, a commit by anyone else counts as a change.
  storage->changedElsewhere();
  return storage;
}

// Compares with the value kept by the last call and then keeps the new one, so a change is
// reported once: with 5 kept and 7 read the answer is true, and the next call, reading 7 again,
// gives false.
bool SqliteStorage::changedElsewhere() {
  std::lock_guard lock(mu_);
  // Changes with every commit of another connection, never with this one's.
  auto version = oneInteger(db_, "PRAGMA data_version");
  // When the counter cannot be read the answer is that something changed, which costs a needless
  // reload at worst. The kept value stays as it was for the next comparison.
  if (!version || !*version) return true;
  bool changed = **version != dataVersion_;
  dataVersion_ = **version;
  return changed;
}

// Gives nothing when the email or the user name is taken, since DO NOTHING leaves RETURNING
// without a row. Each key is unique within its own column only: one account's user name may equal
// another's email.
Result<std::optional<int64_t>> SqliteStorage::addAccount(const AccountRecord& a) {
  std::lock_guard lock(mu_);
  return oneInteger(db_,
                    "INSERT INTO accounts (email, email_key, user_name, user_name_key, name, "
                    "password_hash, pairing_only) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                    "ON CONFLICT DO NOTHING RETURNING id",
                    a.email, loginKey(a.email), a.userName, userNameKey(a.userName), a.name,
                    a.passwordHash, a.pairingOnly);
}

// One key can match two accounts, by email and by user name. The comparison in ORDER BY is 1 for
// the email match and 0 for the other, so with DESC the email wins and the result does not depend
// on the row order.
Result<std::optional<AccountRecord>> SqliteStorage::findAccount(std::string_view login) {
  auto key = loginKey(login);
  // An empty key stops here, because it would match a row whose email_key is empty.
  if (key.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  VSK_TRY(q, db_.query(std::string(kAccountColumns) + "WHERE email_key = ?1 OR user_name_key = ?1 "
                                                      "ORDER BY email_key = ?1 DESC, id LIMIT 1",
                       key));
  VSK_TRY(row, q.step());
  if (!row) return std::nullopt;
  return accountRow(q);
}

Result<std::optional<AccountRecord>> SqliteStorage::account(int64_t id) {
  std::lock_guard lock(mu_);
  VSK_TRY(q, db_.query(std::string(kAccountColumns) + "WHERE id = ?1", id));
  VSK_TRY(row, q.step());
  if (!row) return std::nullopt;
  return accountRow(q);
}

// False means there is no such account. SQLite counts a matched row even when the value stays the
// same, so repeating a rename still gives true.
Result<bool> SqliteStorage::renameAccount(int64_t id, const std::string& name) {
  std::lock_guard lock(mu_);
  VSK_CHECK(db_.run("UPDATE accounts SET name = ?2 WHERE id = ?1", id, name));
  return db_.changes() == 1;
}

Result<std::vector<AccountRecord>> SqliteStorage::accounts() {
  std::lock_guard lock(mu_);
  VSK_TRY(q, db_.query(std::string(kAccountColumns) + "ORDER BY id"));
  std::vector<AccountRecord> out;
  for (;;) {
    VSK_TRY(row, q.step());
    if (!row) break;
    out.push_back(accountRow(q));
  }
  return out;
}

Result<bool> SqliteStorage::setPassword(int64_t id, const std::string& passwordHash) {
  std::lock_guard lock(mu_);
  VSK_CHECK(db_.run("UPDATE accounts SET password_hash = ?2 WHERE id = ?1", id, passwordHash));
  return db_.changes() == 1;
}

Result<bool> SqliteStorage::removeAccount(int64_t id) {
  std::lock_guard lock(mu_);
  // Its devices, tokens, grants and keys go by their foreign keys' cascades.
  VSK_CHECK(db_.run("DELETE FROM accounts WHERE id = ?1", id));
  return db_.changes() == 1;
}

// The row to insert is selected from accounts, so an unknown account yields no row and the call
// gives nothing instead of a foreign key error. A hash that is already stored gives nothing as
// well.
Result<std::optional<int64_t>> SqliteStorage::addApiKey(int64_t account, const std::string& hash,
                                                        const std::string& label, Time created) {
  std::lock_guard lock(mu_);
  return oneInteger(db_,
                    "INSERT INTO api_keys (hash, account_id, label, created) "
                    "SELECT ?1, id, ?3, ?4 FROM accounts WHERE id = ?2 ON CONFLICT DO NOTHING "
                    "RETURNING id",
                    hash, account, label, created.time_since_epoch().count());
}

Result<std::vector<ApiKeyRecord>> SqliteStorage::apiKeys(int64_t account) {
  std::lock_guard lock(mu_);
  VSK_TRY(q, db_.query("SELECT id, label, created FROM api_keys WHERE account_id = ?1 ORDER BY id",
                       account));
  std::vector<ApiKeyRecord> out;
  for (;;) {
    VSK_TRY(row, q.step());
    if (!row) break;
    out.push_back(ApiKeyRecord{q.integer(0), q.text(1), timeFrom(q.integer(2))});
  }
  return out;
}

Result<std::optional<int64_t>> SqliteStorage::apiKeyAccount(const std::string& hash) {
  std::lock_guard lock(mu_);
  return oneInteger(db_, "SELECT account_id FROM api_keys WHERE hash = ?1", hash);
}

// The account is part of the condition, so the id of another account's key removes nothing and
// gives false.
Result<bool> SqliteStorage::removeApiKey(int64_t account, int64_t id) {
  std::lock_guard lock(mu_);
  VSK_CHECK(db_.run("DELETE FROM api_keys WHERE account_id = ?1 AND id = ?2", account, id));
  return db_.changes() == 1;
}

// Selects from accounts as addApiKey does: false covers both an unknown account and a hash already
// in use.
Result<bool> SqliteStorage::addSession(const std::string& hash, int64_t account, Time expires) {
  std::lock_guard lock(mu_);
  VSK_CHECK(
      db_.run("INSERT INTO sessions (hash, account_id, expires) "
              "SELECT ?1, id, ?3 FROM accounts WHERE id = ?2 ON CONFLICT DO NOTHING",
              hash, account, expires.time_since_epoch().count()));
  return db_.changes() == 1;
}

// A session is over at its expiry, not after it, in step with the <= in dropExpiredGrants. One
// that expires at 100 is found at 99; at 100 it is neither found here nor kept there.
Result<std::optional<int64_t>> SqliteStorage::sessionAccount(const std::string& hash, Time now) {
  std::lock_guard lock(mu_);
  return oneInteger(db_, "SELECT account_id FROM sessions WHERE hash = ?1 AND expires > ?2", hash,
                    now.time_since_epoch().count());
}

Result<void> SqliteStorage::dropSession(const std::string& hash) {
  std::lock_guard lock(mu_);
  return db_.run("DELETE FROM sessions WHERE hash = ?1", hash);
}

// False means this kind already has the hash. An unknown account is an error here, since ON
// CONFLICT covers uniqueness and not the foreign key.
Result<bool> SqliteStorage::addGrant(GrantKind kind, const std::string& hash,
                                     const GrantRecord& g) {
  std::lock_guard lock(mu_);
  VSK_CHECK(db_.run(
      "INSERT INTO grants (kind, hash, account_id, device_uid, expires) "
      "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT DO NOTHING",
      kindNumber(kind), hash, g.account, g.deviceUID, g.expires.time_since_epoch().count()));
  return db_.changes() == 1;
}

// Finding and deleting are one statement, so a grant can be taken once, even with another process
// on the same file. The expiry is not tested; it comes back in the record.
Result<std::optional<GrantRecord>> SqliteStorage::takeGrant(GrantKind kind,
                                                            const std::string& hash) {
  std::lock_guard lock(mu_);
  VSK_TRY(q, db_.query("DELETE FROM grants WHERE kind = ?1 AND hash = ?2 "
                       "RETURNING account_id, device_uid, expires",
                       kindNumber(kind), hash));
  VSK_TRY(row, q.step());
  if (!row) return std::nullopt;
  GrantRecord g{q.integer(0), q.text(1), timeFrom(q.integer(2))};
  // Runs the DELETE to its end, where SQLite commits a statement that has no transaction around
  // it, so a failed commit is reported before the grant is given out.
  VSK_CHECK(q.run());
  return g;
}

Result<void> SqliteStorage::dropExpiredGrants(Time now) {
  std::lock_guard lock(mu_);
  VSK_TRY(tx, SqliteTransaction::begin(db_));
  VSK_CHECK(db_.run("DELETE FROM grants WHERE expires <= ?1", now.time_since_epoch().count()));
  VSK_CHECK(db_.run("DELETE FROM sessions WHERE expires <= ?1", now.time_since_epoch().count()));
  return tx.commit();
}

// Linking the same uid to the same account again reuses its row. The device keeps its id, and with
// it its label, settings, queue and answers, while name, os and version are overwritten and a
// revocation is lifted. Both kinds of old tokens are deleted before the new pair goes in, so after
// the commit the device has that one pair.
Result<int64_t> SqliteStorage::link(const LinkRecord& l, const TokenPair& tokens) {
  std::lock_guard lock(mu_);
  VSK_TRY(tx, SqliteTransaction::begin(db_));
  VSK_TRY(id, oneInteger(db_,
                         "INSERT INTO devices (account_id, uid, name, os, app_version, linked, "
                         "revoked) VALUES (?1, ?2, ?3, ?4, ?5, 1, 0) "
                         "ON CONFLICT (account_id, uid) DO UPDATE SET name = excluded.name, "
                         "os = excluded.os, app_version = excluded.app_version, linked = 1, "
                         "revoked = 0 RETURNING id",
                         l.account, l.deviceUID, l.name, l.os, l.appVersion));
  if (!id) return fail("sqlite: linking gave no device");
  VSK_CHECK(db_.run("DELETE FROM access_tokens WHERE device_id = ?1", *id));
  VSK_CHECK(db_.run("DELETE FROM refresh_tokens WHERE device_id = ?1", *id));
  VSK_CHECK(db_.run("INSERT INTO access_tokens (hash, device_id, expires) VALUES (?1, ?2, ?3)",
                    tokens.accessHash, *id, tokens.accessExpires.time_since_epoch().count()));
  VSK_CHECK(db_.run("INSERT INTO refresh_tokens (hash, device_id) VALUES (?1, ?2)",
                    tokens.refreshHash, *id));
  VSK_CHECK(tx.commit());
  return *id;
}

// Hands back the expiry and the linked and revoked flags without judging them, so the caller can
// tell an expired token, or one of a revoked device, from a hash that is not known.
Result<std::optional<TokenCheck>> SqliteStorage::checkAccess(const std::string& accessHash) {
  std::lock_guard lock(mu_);
  VSK_TRY(q, db_.query("SELECT t.device_id, t.expires, d.linked, d.revoked, d.fast, "
                       "d.update_offer FROM access_tokens t JOIN devices d ON d.id = t.device_id "
                       "WHERE t.hash = ?1",
                       accessHash));
  VSK_TRY(row, q.step());
  if (!row) return std::nullopt;
  return TokenCheck{q.integer(0),      timeFrom(q.integer(1)), q.integer(2) != 0,
                    q.integer(3) != 0, q.integer(4) != 0,      jsonFrom(optionalText(q, 5))};
}

Result<std::optional<int64_t>> SqliteStorage::refreshOwner(const std::string& refreshHash) {
  std::lock_guard lock(mu_);
  return oneInteger(db_, "SELECT device_id FROM refresh_tokens WHERE hash = ?1", refreshHash);
}

// Deleting the refresh token also finds its device, so using the same token again gives false.
// Access tokens that have not yet expired stay valid beside the new one, which lets requests
// already under way finish; the expired ones are cleared on the way.
Result<bool> SqliteStorage::rotate(const std::string& refreshHash, const TokenPair& next,
                                   Time now) {
  std::lock_guard lock(mu_);
  VSK_TRY(tx, SqliteTransaction::begin(db_));
  VSK_TRY(device, oneInteger(db_, "DELETE FROM refresh_tokens WHERE hash = ?1 RETURNING device_id",
                             refreshHash));
  if (!device) return false;
  VSK_CHECK(db_.run("DELETE FROM access_tokens WHERE device_id = ?1 AND expires <= ?2", *device,
                    now.time_since_epoch().count()));
  VSK_CHECK(db_.run("INSERT INTO access_tokens (hash, device_id, expires) VALUES (?1, ?2, ?3)",
                    next.accessHash, *device, next.accessExpires.time_since_epoch().count()));
  VSK_CHECK(db_.run("INSERT INTO refresh_tokens (hash, device_id) VALUES (?1, ?2)",
                    next.refreshHash, *device));
  VSK_CHECK(tx.commit());
  return true;
}

// The device row stays, with its history and settings, so link can take it up again. An unknown
// device is no error: the statements just match no rows.
Result<void> SqliteStorage::unlink(int64_t device) {
  std::lock_guard lock(mu_);
  VSK_TRY(tx, SqliteTransaction::begin(db_));
  VSK_CHECK(db_.run("UPDATE devices SET linked = 0 WHERE id = ?1", device));
  VSK_CHECK(db_.run("DELETE FROM access_tokens WHERE device_id = ?1", device));
  VSK_CHECK(db_.run("DELETE FROM refresh_tokens WHERE device_id = ?1", device));
  return tx.commit();
}

// Takes no lock, so the caller must hold mu_. An absent argument is bound as NULL, which switches
// its condition off: id 5 alone gives that device, account 7 alone gives all of its devices,
// neither gives the whole table. The reads below go by position, so a new column belongs at the
// end of the list, where label is.
Result<std::vector<DeviceRecord>> SqliteStorage::selectDevices(std::optional<int64_t> id,
                                                               std::optional<int64_t> account) {
  VSK_TRY(q,
          db_.query("SELECT d.id, d.account_id, a.email, d.uid, d.name, d.os, d.app_version, "
                    "d.linked, d.revoked, d.fast, d.token_lifetime, d.update_offer, d.heartbeats, "
                    "d.last_heartbeat, d.last_seen, "
                    "(SELECT count(*) FROM commands c WHERE c.device_id = d.id AND c.sent = 0), "
                    "(SELECT count(*) FROM answers r WHERE r.device_id = d.id), d.label "
                    "FROM devices d JOIN accounts a ON a.id = d.account_id "
                    "WHERE (?1 IS NULL OR d.id = ?1) AND (?2 IS NULL OR d.account_id = ?2) "
                    "ORDER BY d.id",
                    id, account));
  std::vector<DeviceRecord> all;
  for (;;) {
    VSK_TRY(row, q.step());
    if (!row) break;
    DeviceRecord d;
    d.id = q.integer(0);
    d.account = q.integer(1);
    d.accountEmail = q.text(2);
    d.uid = q.text(3);
    d.name = q.text(4);
    d.os = q.text(5);
    d.appVersion = q.text(6);
    d.linked = q.integer(7) != 0;
    d.revoked = q.integer(8) != 0;
    d.fast = q.integer(9) != 0;
    d.tokenLifetime = optionalInteger(q, 10);
    d.update = jsonFrom(optionalText(q, 11));
    d.heartbeats = q.integer(12);
    d.lastHeartbeat = jsonFrom(optionalText(q, 13));
    d.lastSeen = timeFrom(optionalInteger(q, 14));
    d.queued = q.integer(15);
    d.answers = q.integer(16);
    d.label = q.text(17);
    all.push_back(std::move(d));
  }
  return all;
}

Result<std::optional<DeviceRecord>> SqliteStorage::device(int64_t id) {
  std::lock_guard lock(mu_);
  VSK_TRY(found, selectDevices(id));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

Result<std::optional<DeviceRecord>> SqliteStorage::findDevice(int64_t account,
                                                              const std::string& uid) {
  std::lock_guard lock(mu_);
  VSK_TRY(id, oneInteger(db_, "SELECT id FROM devices WHERE account_id = ?1 AND uid = ?2", account,
                         uid));
  if (!id) return std::nullopt;
  VSK_TRY(found, selectDevices(*id));
  // The lock keeps out other threads but not other processes, so the device may be gone between
  // the two statements.
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

Result<std::vector<DeviceRecord>> SqliteStorage::devices() {
  std::lock_guard lock(mu_);
  return selectDevices(std::nullopt);
}

Result<std::vector<DeviceRecord>> SqliteStorage::accountDevices(int64_t account) {
  std::lock_guard lock(mu_);
  return selectDevices(std::nullopt, account);
}

// A field that is not set is bound as NULL, and coalesce then keeps the stored value. The update
// offer needs the extra flag ?4, because NULL is a value of its own there: it clears the offer.
// Revoking also unlinks the device in the same statement.
Result<bool> SqliteStorage::changeDevice(int64_t id, const DeviceChange& c, Time now) {
  std::lock_guard lock(mu_);
  VSK_TRY(tx, SqliteTransaction::begin(db_));
  VSK_CHECK(db_.run(
      "UPDATE devices SET token_lifetime = coalesce(?2, token_lifetime), "
      "fast = coalesce(?3, fast), "
      "update_offer = CASE WHEN ?4 THEN ?5 ELSE update_offer END, "
      "revoked = CASE WHEN ?6 THEN 1 ELSE revoked END, "
      "linked = CASE WHEN ?6 THEN 0 ELSE linked END, label = coalesce(?7, label) "
      "WHERE id = ?1",
      id, c.tokenLifetime, c.fast ? std::optional<int64_t>(*c.fast) : std::nullopt,
      c.update.has_value(), c.update ? jsonColumn(*c.update) : std::nullopt, c.revoke, c.label));
  // No such device, so nothing was changed and there is nothing to commit.
  if (db_.changes() != 1) return false;
  // min can shorten a token's life but not lengthen it: with now at 100, an expiry of 160 becomes
  // 100 and one of 80 stays 80.
  if (c.expireTokens)
    VSK_CHECK(db_.run("UPDATE access_tokens SET expires = min(expires, ?2) WHERE device_id = ?1",
                      id, now.time_since_epoch().count()));
  VSK_CHECK(tx.commit());
  return true;
}

Result<void> SqliteStorage::saveHeartbeat(HeartbeatRecord h) {
  return saveHeartbeats({h});
}

Result<void> SqliteStorage::saveHeartbeats(const std::vector<HeartbeatRecord>& batch) {
  std::lock_guard lock(mu_);
  // One transaction: one write to the disk for the whole batch.
  VSK_TRY(tx, SqliteTransaction::begin(db_));
  // Prepared once for the batch: most rows of a fleet's batch are polls, which
  // change the last-seen time alone.
  VSK_TRY(beat, db_.prepare("UPDATE devices SET heartbeats = heartbeats + ?7, last_seen = ?3, "
                            "last_heartbeat = ?2, "
                            "name = CASE WHEN ?4 = '' THEN name ELSE ?4 END, "
                            "os = CASE WHEN ?5 = '' THEN os ELSE ?5 END, "
                            "app_version = CASE WHEN ?6 = '' THEN app_version ELSE ?6 END "
                            "WHERE id = ?1"));
  VSK_TRY(seen, db_.prepare("UPDATE devices SET last_seen = ?2 WHERE id = ?1"));
  for (const auto& h : batch) {
    // A record may stand for several heartbeats: beats of 3 on a count of 40 gives 43. An empty
    // name, os or version keeps the stored one. With beats at 0 the body is ignored and only the
    // last-seen time is written.
    if (h.beats > 0) {
      // SQLite refuses new values on a statement that has run and was not reset, so the reset
      // comes before the binding.
      beat.reset();
      beat.bindAll(h.device, jsonColumn(h.body), timeColumn(h.at), h.name, h.os, h.appVersion,
                   h.beats);
      VSK_CHECK(beat.run());
    } else {
      seen.reset();
      seen.bindAll(h.device, timeColumn(h.at));
      VSK_CHECK(seen.run());
    }
  }
  return tx.commit();
}

// Writes the time as given, even when it is earlier than the stored one. An unknown device changes
// nothing and is no error.
Result<void> SqliteStorage::touch(int64_t device, Time at) {
  std::lock_guard lock(mu_);
  return db_.run("UPDATE devices SET last_seen = ?2 WHERE id = ?1", device, timeColumn(at));
}

// Gives nothing for an unknown device, because the EXISTS condition then leaves no row to insert.
// The sent column starts at its default of 0, which is what takeCommands looks for.
Result<std::optional<int64_t>> SqliteStorage::queueCommand(int64_t device, const NewCommand& c) {
  std::lock_guard lock(mu_);
  return oneInteger(db_,
                    "INSERT INTO commands (device_id, command, params, origin, queued_at) "
                    "SELECT ?1, ?2, ?3, ?4, ?5 "
                    "WHERE EXISTS (SELECT 1 FROM devices WHERE id = ?1) RETURNING id",
                    device, c.command, dumpJSON(c.params), c.origin, timeColumn(c.at));
}

// One UPDATE both marks the commands and returns them, so no command is given out twice. The
// caller gets the full parameters, while the table keeps a reduced copy from the same commit on.
Result<std::vector<QueuedCommand>> SqliteStorage::takeCommands(int64_t device, Time at) {
  std::lock_guard lock(mu_);
  VSK_TRY(tx, SqliteTransaction::begin(db_));
  std::vector<QueuedCommand> taken;
  {
    VSK_TRY(q, db_.query("UPDATE commands SET sent = 1, sent_at = ?2 WHERE device_id = ?1 AND "
                         "sent = 0 RETURNING id, command, params",
                         device, timeColumn(at)));
    for (;;) {
      VSK_TRY(row, q.step());
      if (!row) break;
      taken.push_back(QueuedCommand{q.integer(0), q.text(1), jsonFrom(q.text(2))});
    }
  }
  for (const auto& c : taken) {
    // Rows for which paramsWithoutSecrets gives no replacement are left as they are.
    if (auto kept = paramsWithoutSecrets(c.params))
      VSK_CHECK(db_.run("UPDATE commands SET params = ?2 WHERE id = ?1", c.id, dumpJSON(*kept)));
  }
  VSK_CHECK(tx.commit());
  // RETURNING gives rows in no promised order.
  std::ranges::sort(taken, {}, &QueuedCommand::id);
  return taken;
}

// The answer is added to the device's list whether or not it names a command, and for an unknown
// device nothing is stored.
Result<void> SqliteStorage::addAnswer(int64_t device, const Json& body, Time at) {
  std::lock_guard lock(mu_);
  VSK_TRY(tx, SqliteTransaction::begin(db_));
  auto text = dumpJSON(body);
  VSK_CHECK(
      db_.run("INSERT INTO answers (device_id, body, at) SELECT ?1, ?2, ?3 "
              "WHERE EXISTS (SELECT 1 FROM devices WHERE id = ?1)",
              device, text, timeColumn(at)));
  // The device must match as well, so it can answer its own commands alone. The first answer
  // stands: a second one with the same id joins the list but does not replace what the command
  // holds.
  if (auto id = memberInt(body, "id"))
    VSK_CHECK(
        db_.run("UPDATE commands SET answer = ?3, answered_at = ?4 "
                "WHERE id = ?2 AND device_id = ?1 AND answered_at IS NULL",
                device, *id, text, timeColumn(at)));
  return tx.commit();
}

// Nothing means the device is unknown; a known device without answers gives an empty list.
Result<std::optional<std::vector<Json>>> SqliteStorage::answers(int64_t device) {
  std::lock_guard lock(mu_);
  VSK_TRY(known, oneInteger(db_, "SELECT id FROM devices WHERE id = ?1", device));
  if (!known) return std::nullopt;
  VSK_TRY(q, db_.query("SELECT body FROM answers WHERE device_id = ?1 ORDER BY id", device));
  std::vector<Json> all;
  for (;;) {
    VSK_TRY(row, q.step());
    if (!row) break;
    all.push_back(jsonFrom(q.text(0)));
  }
  return all;
}

namespace {

constexpr const char* kCommandColumns =
    "SELECT id, device_id, command, params, origin, queued_at, sent_at, answered_at, answer "
    "FROM commands ";

// Commands queued before step 3 have NULL in the columns it added, apart from origin, which is an
// empty string. They read as zero times and a null answer.
CommandRecord commandRow(const SqliteStatement& q) {
  CommandRecord c;
  c.id = q.integer(0);
  c.device = q.integer(1);
  c.command = q.text(2);
  c.params = jsonFrom(q.text(3));
  c.origin = q.text(4);
  c.queued = timeFrom(optionalInteger(q, 5));
  c.sent = timeFrom(optionalInteger(q, 6));
  c.answered = timeFrom(optionalInteger(q, 7));
  c.answer = jsonFrom(optionalText(q, 8));
  return c;
}

}  // namespace

Result<std::optional<CommandRecord>> SqliteStorage::command(int64_t id) {
  std::lock_guard lock(mu_);
  VSK_TRY(q, db_.query(std::string(kCommandColumns) + "WHERE id = ?1", id));
  VSK_TRY(row, q.step());
  if (!row) return std::nullopt;
  return commandRow(q);
}

// Newest first, in pages: pass the last id of one page as before to get the next. With ids 6 to 9
// and a limit of 2, before 0 gives 9 and 8, and before 8 gives 7 and 6. Ids start at 1, so 0 is
// free to mean from the newest.
Result<std::vector<CommandRecord>> SqliteStorage::history(int64_t device, int64_t before,
                                                          int64_t limit) {
  std::lock_guard lock(mu_);
  VSK_TRY(q, db_.query(std::string(kCommandColumns) +
                           "WHERE device_id = ?1 AND (?2 = 0 OR id < ?2) ORDER BY id DESC "
                           "LIMIT ?3",
                       device, before, limit));
  std::vector<CommandRecord> out;
  for (;;) {
    VSK_TRY(row, q.step());
    if (!row) break;
    out.push_back(commandRow(q));
  }
  return out;
}

// A row goes when it is older than since or not among its device's newest perDevice rows. With
// perDevice 2 and ids 4, 5 and 9, the rows are numbered 3, 2 and 1, so 4 goes. A row without a
// time fails the age test and can go by the count alone. Commands are removed whether or not they
// were sent.
Result<int64_t> SqliteStorage::pruneHistory(int64_t perDevice, Time since) {
  std::lock_guard lock(mu_);
  VSK_TRY(tx, SqliteTransaction::begin(db_));
  int64_t gone = 0;
  for (const char* table : {"commands", "answers"}) {
    const char* at = std::string_view(table) == "commands" ? "queued_at" : "at";
    // Fixed names of this program only; the values are bound.
    VSK_CHECK(db_.run(std::string("DELETE FROM ") + table + " WHERE " + at + " < ?2 OR id IN (" +
                          "SELECT id FROM (SELECT id, row_number() OVER (PARTITION BY device_id " +
                          "ORDER BY id DESC) AS n FROM " + table + ") WHERE n > ?1)",
                      perDevice, since.time_since_epoch().count()));
    // changes() speaks for the latest statement only, so it is added up after each table.
    gone += db_.changes();
  }
  VSK_CHECK(tx.commit());
  return gone;
}

// Bytes and hash are replaced in one statement, so a reader does not see the new bytes with the
// old hash. The hash is stored as given, not computed here.
Result<void> SqliteStorage::putFile(const std::string& name, const std::string& bytes,
                                    const std::string& sha256) {
  std::lock_guard lock(mu_);
  return db_.run(
      "INSERT INTO files (name, bytes, sha256) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (name) DO UPDATE SET bytes = excluded.bytes, sha256 = excluded.sha256",
      name, Blob{bytes}, sha256);
}

Result<std::optional<StoredFile>> SqliteStorage::file(const std::string& name) {
  std::lock_guard lock(mu_);
  VSK_TRY(q, db_.query("SELECT bytes, sha256 FROM files WHERE name = ?1", name));
  VSK_TRY(row, q.step());
  if (!row) return std::nullopt;
  // Copies of the result share one unchangeable buffer, so passing a large file around does not
  // copy its bytes.
  return StoredFile{std::make_shared<const std::string>(q.text(0)), q.text(1)};
}

}  // namespace vsk::server
