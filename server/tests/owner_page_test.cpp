// The owner's page as the server hands it out: its page, script and style
// each with its type, under the policy that runs only them, and with the
// headers every answer carries.
#include <gtest/gtest.h>

#include <regex>

#include "server/owner_page_routes.h"
#include "server/server.h"
#include "server/storage/memory.h"
#include "server/tests/http_client.h"

namespace vsk::server::test {
namespace {

class OwnerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Served without --dev: the page is the product's, not a development aid.
    auto started = Server::start({}, std::make_unique<MemoryStorage>());
    ASSERT_TRUE(started) << started.error().text;
    server_ = std::move(*started);
    base = server_->baseURL();
  }

  std::string base;

 private:
  std::unique_ptr<Server> server_;
};

TEST_F(OwnerPageTest, ServesEachFileWithItsTypeUnderTheStrictPolicy) {
  struct Case {
    const char* path;
    const char* type;
    const char* holds;  // a piece that only this file has
  };
  const Case cases[] = {
      {"/voskari/", "text/html; charset=utf-8", "<script src=\"app.js\""},
      {"/voskari/app.js", "text/javascript; charset=utf-8", "/api/owner/"},
      {"/voskari/app.css", "text/css; charset=utf-8", "prefers-color-scheme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = send(base, "GET", c.path);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.header("Content-Security-Policy"), kOwnerPagePolicy);
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
    EXPECT_NE(r.body.find(c.holds), std::string::npos);
  }
}

// The policy runs no inline script or style: a page that had one would be
// broken in every browser, and the policy must not be loosened to fix it.
TEST_F(OwnerPageTest, PageHasNoInlineScriptOrStyle) {
  auto page = send(base, "GET", "/voskari/").body;
  EXPECT_FALSE(std::regex_search(page, std::regex("<script(?![^>]*\\bsrc=)", std::regex::icase)));
  EXPECT_FALSE(
      std::regex_search(page, std::regex("<style|\\sstyle=|\\son[a-z]+=", std::regex::icase)));
}

TEST_F(OwnerPageTest, WithoutTheSlashGoesToThePageAndRefusesChanges) {
  auto r = send(base, "GET", "/voskari");
  EXPECT_EQ(r.status, 308);
  EXPECT_EQ(r.header("Location"), "/voskari/");
  EXPECT_EQ(send(base, "POST", "/voskari/app.js").status, 405);
  // Everything else keeps the site's policy, which runs nothing.
  EXPECT_EQ(send(base, "GET", "/api/owner/session").header("Content-Security-Policy"),
            "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

// The page decides from this whether to offer sign-up to a visitor.
TEST(OwnerPageSession, SignedOutSaysWhetherSignUpIsOpen) {
  for (bool signup : {false, true}) {
    SCOPED_TRACE(signup ? "with sign-up" : "without sign-up");
    auto started = Server::start({.signup = signup}, std::make_unique<MemoryStorage>());
    ASSERT_TRUE(started) << started.error().text;
    auto r = send((*started)->baseURL(), "GET", "/api/owner/session");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json().value("error", ""), "signed_out");
    EXPECT_EQ(r.json().value("signup", !signup), signup);
  }
}

}  // namespace
}  // namespace vsk::server::test
