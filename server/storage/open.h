// Which storage the program runs on, from its --data and --database settings.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "server/storage/storage.h"

namespace vsk::server {

inline constexpr char kDefaultDataDir[] = "/var/lib/voskari-server";

struct StorageChoice {
  bool dev = false;
  std::string dataDir;      // "" for none given
  std::string databaseURL;  // "" for none given
};

struct OpenedStorage {
  std::unique_ptr<Storage> storage;
  std::string description;  // for the log: the file or database, no password
};

// postgresql:// (or postgres://) URLs: PostgreSQL. "memory": in memory, with
// dev only. Nothing: with dev and no data folder, in memory; otherwise SQLite
// in the data folder (kDefaultDataDir when none is given).
[[nodiscard]] Result<OpenedStorage> openStorage(const StorageChoice& choice);

// A database URL without its password, for what people read.
std::string withoutPassword(const std::string& url);

}  // namespace vsk::server
