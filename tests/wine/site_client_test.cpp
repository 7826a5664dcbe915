// The agent's core over WinHTTP against the reference website, which runs on
// the Linux side at the address in VSK_TEST_SITE (run_site_tests.sh starts it).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "core/api.h"
#include "core/link.h"
#include "os/win/web.h"
#include "os/win/wide.h"
#include "os/win/win.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

class SiteClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site = WinEnv().get("VSK_TEST_SITE");
    ASSERT_FALSE(site.empty()) << "VSK_TEST_SITE names no website";
    while (site.ends_with('/')) site.pop_back();
    root = fs::temp_directory_path() / (L"vsk-site-" + std::to_wstring(::GetCurrentProcessId()) +
                                        L"-" + std::to_wstring(++serial));
    fs::remove_all(root);
    fs::create_directories(root);
    store = std::make_unique<StateStore>(
        StateStoreDeps{files, dpapi, crypto, clock, toUtf8(root.wstring())});
    store->loadState();
    api = std::make_unique<ApiClient>(ApiDeps{web, *store, clock, notices, conn, site});
    linker = std::make_unique<Linker>(LinkerDeps{*api, *store, clock, notices, conn, wake,
                                                 [] { return std::string("Windows 11 Pro"); },
                                                 test::inlineTasks()});
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The website's control API, over the same client.
  Json control(const std::string& path, const Json& body) {
    WebRequest req;
    req.url = site + path;
    req.headers = {{"Content-Type", "application/json"}};
    req.body = dumpJSON(body);
    auto answer = web.post(req);
    EXPECT_TRUE(answer);
    auto j = answer ? parseJSON(answer->body) : std::nullopt;
    EXPECT_TRUE(j && (*j)["ok"] == true) << (answer ? answer->body : "no answer");
    return j ? *j : Json();
  }

  static inline int serial = 0;
  std::string site;
  fs::path root;
  WinFiles files;
  DpapiProtector dpapi;
  BcryptCrypto crypto;
  test::FakeClock clock;
  test::RecordedNotices notices;
  Connection conn{clock, notices};
  WakeQueue wake{clock};
  WinEnv env;  // the proxy variables, as the program reads them
  WinHttpWeb web{env};
  std::unique_ptr<StateStore> store;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<Linker> linker;
};

TEST_F(SiteClientTest, PairHeartbeatRefreshAndPoll) {
  auto code =
      control("/control/pair", {{"account", "demo@example.com"}})["code"].get<std::string>();
  auto linked = linker->doLink(code, "Wine PC");
  ASSERT_TRUE(linked) << linked.error().text;
  State s = store->getState();
  ASSERT_TRUE(s.Linked);
  EXPECT_TRUE(s.AccessEnc.starts_with("dp:"));

  auto hb = api->authCall("heartbeat.php", Json{{"name", "Wine PC"}, {"status", Json::object()}});
  ASSERT_TRUE(hb) << hb.error().text;
  EXPECT_TRUE(hb->contains("fast"));

  // Tokens from now on live 40 seconds: once our clock passes 10 of them the
  // stored token counts as expired and the next call refreshes first.
  control("/control/device", {{"device_id", s.DeviceID}, {"token_lifetime", 40}});
  // Refused by us as if by the website: refreshed now, with the short lifetime.
  ASSERT_TRUE(api->accessToken(store->unprotect(store->getState().AccessEnc)));
  std::string before = store->getState().RefreshEnc;
  clock.advance(seconds(11));
  auto poll = api->authCall("get_commands.php");
  ASSERT_TRUE(poll) << poll.error().text;
  EXPECT_TRUE(poll->contains("commands"));
  EXPECT_NE(store->getState().RefreshEnc, before);
  EXPECT_TRUE(store->getState().Linked);
}

TEST_F(SiteClientTest, NothingListeningIsATransportFailure) {
  ApiClient away(ApiDeps{web, *store, clock, notices, conn, "http://127.0.0.1:9"});
  auto r = away.call("login.php", Json{{"login", "demo"}}, "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, kCannotReach);
}

}  // namespace
}  // namespace vsk
