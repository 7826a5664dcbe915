/*
 * Runs SQL on one SQLite connection and turns its C result codes into Result errors. A statement
 * is prepared, bound, then stepped; a failed bind is remembered and surfaces only at the next
 * step. Error text is read from the connection, so it has to be taken before another call on it.
 */
#include "server/storage/sqlite_db.h"

namespace vsk::server {

Error sqliteError(sqlite3* db, std::string_view what) {
  std::string text = "sqlite: " + std::string(what);
  if (db) text += ": " + std::string(sqlite3_errmsg(db));
  return Error{ErrorKind::plain, text, {}, 0};
}

void SqliteStatement::reset() {
  // Bindings survive sqlite3_reset, so they are cleared separately; a parameter not bound again is
  // then NULL, not the last row's value.
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
  bindError_ = SQLITE_OK;
}

Result<bool> SqliteStatement::step() {
  // Stops before execution, since a parameter whose bind failed would otherwise keep its old value
  // or NULL.
  if (bindError_ != SQLITE_OK)
    return fail("sqlite: binding a value: " + std::string(sqlite3_errstr(bindError_)));
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqliteError(db_, "step"));
}

Result<void> SqliteStatement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

bool SqliteStatement::isNull(int col) const {
  return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL;
}

int64_t SqliteStatement::integer(int col) const {
  return sqlite3_column_int64(stmt_.get(), col);
}

std::string SqliteStatement::text(int col) const {
  // Blob first: it gives the bytes as stored, with no conversion.
  auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_.get(), col));
  int n = sqlite3_column_bytes(stmt_.get(), col);
  // NULL and a zero-length value both come back as "", so only isNull tells them apart.
  return data ? std::string(data, static_cast<size_t>(n)) : std::string();
}

Result<SqliteDb> SqliteDb::open(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before the check because SQLite usually hands back a handle even when opening fails, and
  // it must still be closed.
  SqliteDb db(raw);
  if (rc != SQLITE_OK) return fail(sqliteError(raw, "opening " + path).text);
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

Result<SqliteStatement> SqliteDb::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Compiles only the first statement in `sql`; any tail is ignored.
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK)
    return fail(sqliteError(db_.get(), "preparing a statement"));
  return SqliteStatement(stmt, db_.get());
}

Result<void> SqliteDb::script(const char* sql) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(sqliteError(db_.get(), "running SQL"));
  return {};
}

int64_t SqliteDb::changes() const {
  return sqlite3_changes64(db_.get());
}

Result<SqliteTransaction> SqliteTransaction::begin(SqliteDb& db) {
  VSK_CHECK(db.script("BEGIN IMMEDIATE"));
  return SqliteTransaction(&db);
}

SqliteTransaction::~SqliteTransaction() {
  if (db_) (void)db_->script("ROLLBACK");
}

Result<void> SqliteTransaction::commit() {
  // Cleared first so that the destructor does not roll back again.
  auto* db = std::exchange(db_, nullptr);
  if (auto done = db->script("COMMIT"); !done) {
    (void)db->script("ROLLBACK");
    return done;
  }
  return {};
}

}  // namespace vsk::server
