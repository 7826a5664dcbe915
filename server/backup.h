// `voskari-server backup FILE`: a consistent copy of the SQLite database,
// taken while a server may be running on it. Not for PostgreSQL, which has
// pg_dump for that.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "server/storage/open.h"

namespace vsk::server {

// True when `word` begins the backup command.
bool isBackupCommand(std::string_view word);

// Runs `backup FILE` (words[0] is "backup") on the storage the server would
// use. What it did goes to `out`, a refusal to `err`. Gives the exit code of
// the account commands: 0 done, 1 refused or failed, 2 not a command.
int runBackupCommand(const std::vector<std::string>& words, const StorageChoice& storage,
                     std::ostream& out, std::ostream& err);

// Copies the SQLite database at `database` to `file`, which must not exist.
// The copy is written to "FILE.part" and renamed when whole, so `file` is
// either absent or a finished backup.
[[nodiscard]] Result<void> backupSqlite(const std::string& database, const std::string& file);

}  // namespace vsk::server
