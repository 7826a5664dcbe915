// Small owners for SQLite's C API: a connection, a prepared statement with its
// values bound as parameters (never spliced into the SQL text), and a
// transaction that rolls back unless committed. Not thread-safe: the storage
// that owns a connection serialises its use.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "server/storage/schema.h"

namespace vsk::server {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}

  template <class... A>
  void bindAll(const A&... args) {
    int i = 0;
    (bindOne(++i, args), ...);
  }

  // Ready to run again with new values: prepared once, a statement run for
  // every row of a batch is not parsed again for each.
  void reset();

  // One step: true when it gave a row, false when the statement is done.
  [[nodiscard]] Result<bool> step();
  // Steps until done, for statements that give no rows.
  [[nodiscard]] Result<void> run();

  bool isNull(int col) const;
  int64_t integer(int col) const;
  std::string text(int col) const;

 private:
  template <class T>
  void bindOne(int i, const T& v) {
    int rc;
    if constexpr (std::is_same_v<T, std::nullopt_t>) {
      rc = sqlite3_bind_null(stmt_.get(), i);
    } else if constexpr (kIsOptional<T>) {
      if (v) return bindOne(i, *v);
      rc = sqlite3_bind_null(stmt_.get(), i);
    } else if constexpr (std::is_integral_v<T>) {
      rc = sqlite3_bind_int64(stmt_.get(), i, static_cast<sqlite3_int64>(v));
    } else if constexpr (std::is_same_v<T, Blob>) {
      rc = sqlite3_bind_blob64(stmt_.get(), i, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
    } else {
      std::string_view s(v);
      rc = sqlite3_bind_text64(stmt_.get(), i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK && bindError_ == SQLITE_OK) bindError_ = rc;
  }

  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  sqlite3* db_;
  int bindError_ = SQLITE_OK;
};

class SqliteDb {
 public:
  // Opens (creating when missing) the database file.
  [[nodiscard]] static Result<SqliteDb> open(const std::string& path);

  // A statement with `args` bound to ?1, ?2, …
  template <class... A>
  [[nodiscard]] Result<SqliteStatement> query(std::string_view sql, const A&... args) {
    auto stmt = prepare(sql);
    if (stmt) stmt->bindAll(args...);
    return stmt;
  }
  // A statement to bind and run many times (see SqliteStatement::reset).
  [[nodiscard]] Result<SqliteStatement> prepare(std::string_view sql);
  // Runs a statement that gives no rows.
  template <class... A>
  [[nodiscard]] Result<void> run(std::string_view sql, const A&... args) {
    auto stmt = query(sql, args...);
    if (!stmt) return fail(stmt.error());
    return stmt->run();
  }
  // Runs fixed SQL of this program, possibly several statements; never for
  // anything that carries a value from outside.
  [[nodiscard]] Result<void> script(const char* sql);
  // Rows changed by the last statement.
  int64_t changes() const;

  sqlite3* handle() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// BEGIN IMMEDIATE (the write lock at once, so that two writers never deadlock
// on an upgrade); rolled back when the object goes without commit().
class SqliteTransaction {
 public:
  [[nodiscard]] static Result<SqliteTransaction> begin(SqliteDb& db);
  SqliteTransaction(SqliteTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  SqliteTransaction& operator=(SqliteTransaction&&) = delete;
  ~SqliteTransaction();
  [[nodiscard]] Result<void> commit();

 private:
  explicit SqliteTransaction(SqliteDb* db) : db_(db) {}
  SqliteDb* db_;
};

// "sqlite: <what>: <SQLite's message>".
Error sqliteError(sqlite3* db, std::string_view what);

}  // namespace vsk::server
