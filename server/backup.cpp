#include "server/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "server/storage/sqlite.h"

namespace vsk::server {
namespace {

// Pages copied per step, and the pause between steps: the copy shares the disk
// with a server that is answering PCs meanwhile.
constexpr int kPagesPerStep = 256;
constexpr int kPauseMs = 5;
// Steps that may find the database busy before the copy gives up: the server's
// own busy time-out.
constexpr int kBusySteps = 10000 / kPauseMs;

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, Closer>;

Result<Db> openDb(const std::string& path, int flags, std::string_view what) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK)
    return fail(std::string(what) + " " + path + ": " +
                (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  return db;
}

std::string errnoText(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

Result<void> syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return fail(errnoText("cannot open", path));
  int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return fail(errnoText("cannot write", path));
  return {};
}

// The copy itself, into `part`, which exists and is empty.
Result<void> copyInto(const std::string& database, const std::string& part) {
  // Read-write without create: a missing database is an error, not a new one.
  VSK_TRY(src, openDb(database, SQLITE_OPEN_READWRITE, "cannot open the database"));
  sqlite3_busy_timeout(src.get(), 10000);
  // One read transaction held across every step: under the write-ahead log the
  // server's writers go on meanwhile, and the copy is of one moment, so the
  // steps never start over because the server committed between them.
  if (sqlite3_exec(src.get(), "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr,
                   nullptr) != SQLITE_OK)
    return fail(sqliteError(src.get(), "reading " + database).text);
  VSK_TRY(dst, openDb(part, SQLITE_OPEN_READWRITE, "cannot write"));
  sqlite3_backup* b = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
  if (!b) return fail(sqliteError(dst.get(), "copying into " + part).text);
  int rc, busy = 0;
  while ((rc = sqlite3_backup_step(b, kPagesPerStep)) == SQLITE_OK ||
         ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++busy < kBusySteps))
    sqlite3_sleep(kPauseMs);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE)
    return fail("copying " + database + " to " + part + ": " + sqlite3_errstr(rc));
  sqlite3_exec(src.get(), "COMMIT", nullptr, nullptr, nullptr);
  // The copy is checked before it takes the name of a finished backup.
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(dst.get(), "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
    return fail(sqliteError(dst.get(), "checking " + part).text);
  std::string verdict;
  if (sqlite3_step(check) == SQLITE_ROW)
    verdict = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
  sqlite3_finalize(check);
  if (verdict != "ok") return fail("the copy in " + part + " is damaged: " + verdict);
  return {};
}

}  // namespace

bool isBackupCommand(std::string_view word) {
  return word == "backup";
}

Result<void> backupSqlite(const std::string& database, const std::string& file) {
  std::error_code ec;
  if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
    return fail(file + " already exists: a backup never replaces a file; name a new one");
  const std::string part = file + ".part";
  // Owner only: the copy holds password hashes. O_EXCL: a .part left by a copy
  // that was cut off, or anyone else's file, is never written over.
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return fail(part + " already exists (from a backup that did not finish?): remove it first");
    return fail(errnoText("cannot write", part));
  }
  ::close(fd);
  auto done = copyInto(database, part);
  // Linking rather than renaming never replaces a file that appeared at `file`
  // meanwhile.
  if (done && ::link(part.c_str(), file.c_str()) != 0) done = fail(errnoText("cannot name", file));
  ::unlink(part.c_str());
  if (!done) return done;
  auto folder = std::filesystem::path(file).parent_path().string();
  VSK_CHECK(syncPath(file, O_RDONLY));
  return syncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
}

int runBackupCommand(const std::vector<std::string>& words, const StorageChoice& storage,
                     std::ostream& out, std::ostream& err) {
  if (words.size() != 2 || words[1].empty()) {
    err << "voskari-server: backup needs one FILE to write\n";
    return 2;
  }
  const auto& file = words[1];
  const auto& url = storage.databaseURL;
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
    err << "voskari-server: backup copies SQLite only; back up PostgreSQL with: "
           "pg_dump --format=custom --file='"
        << file << "' '" << withoutPassword(url) << "'\n";
    return 1;
  }
  if (!url.empty()) {
    err << "voskari-server: backup copies the SQLite database in --data; memory has nothing "
           "to keep\n";
    return 1;
  }
  if (storage.dev && storage.dataDir.empty()) {
    err << "voskari-server: backup needs --data: with --dev alone everything is in memory\n";
    return 2;
  }
  auto dir = storage.dataDir.empty() ? std::string(kDefaultDataDir) : storage.dataDir;
  auto database = (std::filesystem::path(dir) / SqliteStorage::kFileName).string();
  std::error_code ec;
  if (!std::filesystem::exists(database, ec)) {
    err << "voskari-server: there is no database at " << database << "\n";
    return 1;
  }
  if (auto done = backupSqlite(database, file); !done) {
    err << "voskari-server: " << done.error().text << "\n";
    return 1;
  }
  out << "backed up " << database << " to " << file << "\n";
  return 0;
}

}  // namespace vsk::server
