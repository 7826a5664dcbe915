// The storages the contract runs against, each fresh for one test: in memory,
// SQLite in a scratch folder, and PostgreSQL in a new database of the test
// program's private cluster.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/storage/memory.h"
#include "server/storage/postgres.h"
#include "server/storage/sqlite.h"
#include "server/tests/pg_cluster.h"
#include "server/tests/scratch.h"

namespace vsk::server::test {

enum class Backend { memory, sqlite, postgres };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  switch (info.param) {
    case Backend::memory:
      return "Memory";
    case Backend::sqlite:
      return "Sqlite";
    case Backend::postgres:
      return "Postgres";
  }
  return "";
}

class BackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  // A fresh place for the backend of this run; "" with a failure when none.
  std::string newPlace() {
    if (GetParam() == Backend::sqlite) return scratch_.path();
    if (GetParam() == Backend::postgres) {
      auto url = PgCluster::shared().newDatabase();
      if (url.empty()) ADD_FAILURE() << "no PostgreSQL: " << PgCluster::shared().problem();
      return url;
    }
    return "";
  }
  // The server program's flags for a --dev run on the backend at `place`
  // (SQLite or PostgreSQL).
  std::vector<std::string> serverArgs(const std::string& place) {
    if (GetParam() == Backend::sqlite) return {"--dev", "--data", place};
    return {"--dev", "--database", place};
  }
  // The folder holding every file the backend at `place` writes to.
  std::string filesOf(const std::string& place) {
    return GetParam() == Backend::sqlite ? place : PgCluster::shared().dir();
  }
  // Opens the backend's storage at `place` (memory: always a new one).
  Result<std::unique_ptr<Storage>> open(const std::string& place) {
    switch (GetParam()) {
      case Backend::memory:
        return std::make_unique<MemoryStorage>();
      case Backend::sqlite: {
        VSK_TRY(s, SqliteStorage::open(place));
        return s;
      }
      case Backend::postgres: {
        VSK_TRY(s, PostgresStorage::open(place));
        return s;
      }
    }
    return fail("no such backend");
  }

 private:
  ScratchDir scratch_;
};

}  // namespace vsk::server::test
