/*
 * Turns the settings into a ready storage: PostgreSQL, SQLite or memory, in each case behind a
 * CachedStorage that flushes on a timer. With PostgreSQL a change feed tells the cache about
 * outside changes, with SQLite the cache asks the file itself, and memory has no one else to
 * change it.
 */
#include "server/storage/open.h"

#include <filesystem>

#include "server/storage/cached.h"
#include "server/storage/change_feed.h"
#include "server/storage/memory.h"
#include "server/storage/postgres.h"
#include "server/storage/sqlite.h"

namespace vsk::server {

std::string withoutPassword(const std::string& url) {
  auto scheme = url.find("://");
  auto at = url.find('@', scheme == std::string::npos ? 0 : scheme);
  if (scheme == std::string::npos || at == std::string::npos) return url;
  auto colon = url.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon) + url.substr(at);
}

namespace {

// Heartbeats and last-seen times wait in memory at most this long.
constexpr std::chrono::seconds kFlushInterval{1};

std::unique_ptr<CachedStorage> cached(std::unique_ptr<Storage> inner,
                                      std::function<bool()> changedElsewhere = nullptr) {
  auto c = std::make_unique<CachedStorage>(std::move(inner));
  c->flushEvery(kFlushInterval, std::move(changedElsewhere));
  return c;
}

}  // namespace

Result<OpenedStorage> openStorage(const StorageChoice& choice) {
  const auto& url = choice.databaseURL;
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
    VSK_TRY(pg, PostgresStorage::open(url));
    auto c = cached(std::move(pg));
    VSK_TRY(feed, PgChangeFeed::start(url, *c));
    // The feed works on this cache, so the cache owns it.
    c->keep(std::move(feed));
    return OpenedStorage{std::move(c), "postgresql " + withoutPassword(url)};
  }
  bool memory = url == "memory" || (url.empty() && choice.dev && choice.dataDir.empty());
  if (memory) {
    if (!choice.dev)
      return fail("--database memory keeps nothing across a restart and is for --dev only");
    return OpenedStorage{cached(std::make_unique<MemoryStorage>()),
                         "memory (gone when the server stops)"};
  }
  if (!url.empty())
    return fail("--database must be a postgresql:// URL (or \"memory\" with --dev), not \"" +
                withoutPassword(url) + "\"");
  auto dir = choice.dataDir.empty() ? std::string(kDefaultDataDir) : choice.dataDir;
  VSK_TRY(sqlite, SqliteStorage::open(dir));
  // The cache lives no longer than the storage it fronts.
  auto* file = sqlite.get();
  // The raw pointer is taken beforehand because the move empties sqlite; the object itself stays
  // where it is, so the pointer still holds.
  return OpenedStorage{
      cached(std::move(sqlite), [file] { return file->changedElsewhere(); }),
      "sqlite " + (std::filesystem::path(dir) / SqliteStorage::kFileName).string()};
}

}  // namespace vsk::server
