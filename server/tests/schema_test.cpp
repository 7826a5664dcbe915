// Schema migrations on both SQL backends: a fresh database gets the whole
// schema, opening again changes nothing and keeps the data, a database from a
// newer program is refused (by the program too, with exit code 1), a
// migration that fails leaves nothing half-done, and processes starting
// together migrate once.
#include <gtest/gtest.h>

#include <thread>

#include "server/storage/pg_db.h"
#include "server/storage/schema.h"
#include "server/storage/sqlite_db.h"
#include "server/tests/program.h"
#include "server/tests/storage_backends.h"

namespace vsk::server::test {
namespace {

class SchemaTest : public BackendTest {
 protected:
  void SetUp() override {
    place = newPlace();
    ASSERT_FALSE(place.empty());
  }

  // Fixed SQL of the test, run beside the storage on its own connection.
  Result<void> exec(const char* sql) {
    if (GetParam() == Backend::sqlite) {
      VSK_TRY(db, SqliteDb::open(place + "/" + SqliteStorage::kFileName));
      return db.script(sql);
    }
    VSK_TRY(db, PgConn::connect(place));
    return db.script(sql);
  }
  // The first column of the first row of `sql`, as text; "none" for no row.
  std::string value(const char* sql) {
    if (GetParam() == Backend::sqlite) {
      auto db = SqliteDb::open(place + "/" + SqliteStorage::kFileName);
      if (!db) return db.error().text;
      auto q = db->query(sql);
      if (!q) return q.error().text;
      auto row = q->step();
      if (!row) return row.error().text;
      return *row ? q->text(0) : "none";
    }
    auto db = PgConn::connect(place);
    if (!db) return db.error().text;
    auto r = db->query(sql);
    if (!r) return r.error().text;
    return r->rows() ? r->text(0, 0) : "none";
  }
  // Fixed table names of the test only.
  bool hasTable(const std::string& name) {
    std::string sql = GetParam() == Backend::sqlite
                          ? "SELECT count(*) FROM sqlite_master WHERE name = '" + name + "'"
                          : "SELECT count(*) FROM pg_tables WHERE tablename = '" + name + "'";
    return value(sql.c_str()) == "1";
  }
  std::string version() { return value("SELECT max(version) FROM voskari_schema"); }
  // The program's own --data or --database for this place.
  std::vector<std::string> programArgs() {
    if (GetParam() == Backend::sqlite) return {"--data", place};
    return {"--database", place};
  }

  std::string place;
};

TEST_P(SchemaTest, FreshDatabaseGetsTheLatestSchema) {
  auto s = open(place);
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(version(), std::to_string(kSchemaVersion));
  EXPECT_EQ(value("SELECT count(*) FROM voskari_schema"), "1");
  EXPECT_EQ(value("SELECT count(*) FROM devices"), "0");
}

TEST_P(SchemaTest, OpeningAgainKeepsTheDataAndTheVersion) {
  {
    auto s = open(place);
    ASSERT_TRUE(s) << s.error().text;
    ASSERT_TRUE((*s)->addAccount({0, "a@example.com", "a", "A", "h", false}));
  }
  for (int i = 0; i < 2; ++i) {
    auto s = open(place);
    ASSERT_TRUE(s) << s.error().text;
    auto a = (*s)->findAccount("a");
    ASSERT_TRUE(a && *a);
    EXPECT_EQ((*a)->email, "a@example.com");
  }
  EXPECT_EQ(version(), std::to_string(kSchemaVersion));
  EXPECT_EQ(value("SELECT count(*) FROM voskari_schema"), "1");
}

TEST_P(SchemaTest, ProcessesStartingTogetherMigrateOnce) {
  // Servers sharing one database may all start at once: each waits for the
  // one migrating, then finds the schema done.
  std::vector<std::thread> starts;
  std::vector<std::string> outcomes(4);
  for (size_t i = 0; i < outcomes.size(); ++i) {
    starts.emplace_back([&, i] {
      auto s = open(place);
      outcomes[i] = s ? "open" : s.error().text;
    });
  }
  for (auto& t : starts) t.join();
  EXPECT_EQ(outcomes, std::vector<std::string>(outcomes.size(), "open"));
  EXPECT_EQ(value("SELECT count(*) FROM voskari_schema"), "1");
}

TEST_P(SchemaTest, NewerSchemaIsRefusedAndLeftAlone) {
  { ASSERT_TRUE(open(place)); }
  ASSERT_TRUE(exec("UPDATE voskari_schema SET version = version + 1"));
  auto s = open(place);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().text.find("schema version " + std::to_string(kSchemaVersion + 1) +
                                ", newer than this voskari-server knows"),
            std::string::npos)
      << s.error().text;
  EXPECT_EQ(version(), std::to_string(kSchemaVersion + 1));

  Program p(programArgs());
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_NE(p.errors().find("newer than this voskari-server knows"), std::string::npos)
      << p.errors();
}

TEST_P(SchemaTest, FailedMigrationLeavesNothingBehind) {
  // A table of that name that is not ours: the first migration fails part-way.
  ASSERT_TRUE(exec("CREATE TABLE files (x integer)"));
  auto s = open(place);
  ASSERT_FALSE(s);
  // Nothing of the migration stayed: neither the version table nor the tables
  // made before the failing one.
  EXPECT_FALSE(hasTable("accounts"));
  EXPECT_FALSE(hasTable("voskari_schema"));
  EXPECT_TRUE(hasTable("files"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backendName);

}  // namespace
}  // namespace vsk::server::test
