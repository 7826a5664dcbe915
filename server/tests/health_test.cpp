// GET /healthz on each storage: 200 while the storage answers, 503 in the
// API's refusal form once it does not, and nothing about what it holds.
#include <gtest/gtest.h>

#include "server/storage/pg_db.h"
#include "server/tests/program.h"
#include "server/tests/server_fixture.h"
#include "server/tests/storage_backends.h"

namespace vsk::server::test {
namespace {

class HealthTest : public BackendTest {
 protected:
  std::vector<std::string> args(const std::string& place) {
    if (GetParam() == Backend::memory) return {"--dev"};
    return serverArgs(place);
  }
};

TEST_P(HealthTest, AnswersWhileTheStorageDoes) {
  auto place = newPlace();
  Program p(args(place));
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  auto r = send(site, "GET", "/healthz");
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json(), (Json{{"ok", true}})) << r.body;
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  auto post = send(site, "POST", "/healthz", "{}");
  EXPECT_EQ(post.status, 405) << post.body;
}

INSTANTIATE_TEST_SUITE_P(Backends, HealthTest,
                         ::testing::Values(Backend::memory, Backend::sqlite, Backend::postgres),
                         backendName);

// The database going away under a running server, as when its host is down.
TEST(HealthPostgresTest, RefusesOnceTheDatabaseIsGone) {
  auto url = PgCluster::shared().newDatabase();
  ASSERT_FALSE(url.empty()) << PgCluster::shared().problem();
  Program p({"--dev", "--database", url});
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  ASSERT_EQ(send(site, "GET", "/healthz").status, 200);

  // url is ".../NAME?host=...": the same cluster's own database to drop it from.
  auto slash = url.rfind('/'), query = url.find('?', slash);
  auto name = url.substr(slash + 1, query - slash - 1);
  auto admin = PgConn::connect(url.substr(0, slash + 1) + "postgres" + url.substr(query));
  ASSERT_TRUE(admin) << admin.error().text;
  auto sql = "DROP DATABASE " + name + " WITH (FORCE)";
  ASSERT_TRUE(admin->script(sql.c_str()));

  auto r = send(site, "GET", "/healthz");
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(r.json(), (Json{{"ok", false},
                            {"error", "unavailable"},
                            {"message", "The website cannot reach its storage."}}))
      << r.body;
}

}  // namespace
}  // namespace vsk::server::test
