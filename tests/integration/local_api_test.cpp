// The local API over real HTTP on loopback, with the core behind it talking to
// the reference website and commands acting on a simulated PC.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <mutex>

#include "core/agent.h"
#include "core/link.h"
#include "desktop/dialogs.h"
#include "local/auth.h"
#include "local/localui.h"
#include "local/static_files.h"
#include "net/http_server.h"
#include "os/posix/posix.h"
#include "os/sim/power.h"
#include "os/sim/shell.h"
#include "server/server.h"
#include "server/storage/memory.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Each test gets a fresh fixture: a reference website, the agent's core built to talk to it, and
// the local API's routes on an HTTP server at a loopback port. A test writes a raw request to a
// new socket, reads until the server closes and checks the status, headers and JSON. It also
// reaches past HTTP into the shared store, clock and simulated PC, to set up a case or to see what
// a request changed. SetUp builds these in a fixed order, since each step uses objects made by the
// ones before it.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

struct Reply {
  int status = 0;
  std::string head, body;
  // A body that does not parse becomes a default Json, so a test compares against that and never
  // unwraps an empty optional.
  Json json() const { return parseJSON(body).value_or(Json()); }
};

// The tests expect this name wherever none was chosen: in the state answer before linking, and in
// the store after linking with an empty name.
class NoName final : public SystemPort {
 public:
  std::string computerName() override { return "TESTPC"; }
};

class LocalApiTest : public ::testing::Test, protected test::StoreFixture {
 protected:
  void SetUp() override {
    auto d = server::Server::start({.dev = true}, std::make_unique<server::MemoryStorage>());
    ASSERT_TRUE(d);
    site = std::move(*d);
    api = std::make_unique<ApiClient>(ApiDeps{web, store, clock, notices, conn, site->baseURL()});
    agent = std::make_unique<Agent>(
        AgentDeps{*api, store, clock, conn, wake, status, system, [](const Json&) {}});
    heartbeatSoon = std::make_unique<HeartbeatSoon>(
        clock,
        [this] {
          // Counted before the real heartbeat runs and whatever its result, so the tests count
          // requests for a heartbeat, not successes.
          ++heartbeats;
          (void)agent->heartbeat();
        },
        test::inlineTasks());
    linker = std::make_unique<Linker>(LinkerDeps{*api, store, clock, notices, conn, wake,
                                                 [] { return std::string("Windows 11 Pro"); },
                                                 test::inlineTasks()});
    dispatcher = std::make_unique<Dispatcher>(DispatcherDeps{
        store, caps, Areas{}, plan, desktop, power, clock,
        [](const std::string&, const std::string&, seconds) { return true; }, test::inlineTasks()});

    // Port 0 lets the system pick a free port. The address must therefore be read back before the
    // page URL and the Host checks below are built from it.
    auto s = HttpServer::listen("127.0.0.1", 0);
    ASSERT_TRUE(s);
    server = std::move(*s);
    address = server->address();
    LocalApp app{
        .uiToken = kToken,
        .uiURL = "http://" + address + "/?t=" + kToken,
        .clock = clock,
        .quitApp = [] {},
        .store = store,
        .linker = *linker,
        .conn = conn,
        .agent = *agent,
        .heartbeatSoon = *heartbeatSoon,
        .dispatcher = *dispatcher,
        .caps = caps,
        .shell = desktop,
        .notices = notices,
        .wake = wake,
        .serviceBase = site->baseURL(),
        .osName =
            [this] {
              // This callback doubles as a probe: the tests expect it to run once for each state
              // answer made afresh and not at all for a kept one. The counter is atomic because
              // requests are served while the test reads it.
              ++answersMade;
              return std::string("Windows 11 Pro 23H2");
            },
        .applyStartup = [this](bool on) { startups.push_back(on); },
        .updateStatus = [this] { return update; },
        .startUpdate = []() -> Result<void> { return fail("updates are not available yet"); },
        .spawn = test::inlineTasks(),
    };
    Router router;
    router.guard([a = address](const HttpRequest& req, HttpResponse& res) {
      return hostGuard(req, res, a);
    });
    // Sees the header before the body has arrived. The request is counted before any check, so
    // refused ones count too; then the Host is checked, then the token. The address and URL are
    // captured by value because the app object ends with SetUp while this handler lives on in the
    // server.
    router.screen([this, a = address, url = app.uiURL](const HttpRequest& head, HttpResponse& res) {
      {
        std::lock_guard lock(screenMu);
        ++screened;
      }
      screenCv.notify_all();
      if (!hostGuard(head, res, a)) return Admission::refused;
      return screenByToken(head, res, kToken, url);
    });
    router.fallback(noCache(serveStatic));
    localRoutes(router, app);
    // Comes last: the router is moved into the server, so the guard, screen, fallback and routes
    // must already be on it.
    server->start(std::move(router));
  }

  // Everything goes out as POST, the page included. The server's own Host is added unless the
  // caller's headers already contain the literal text "Host:", which lets a test send a wrong or
  // empty one. "Connection: close" matters, because exchange() reads until the server closes.
  Reply send(const std::string& target, const std::string& body = "", std::string headers = "") {
    if (headers.find("Host:") == std::string::npos) headers += "Host: " + address + "\r\n";
    std::string raw = "POST " + target + " HTTP/1.1\r\n" + headers +
                      "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body;
    return exchange(raw);
  }
  // Sends the bytes as they are and reads until the server hangs up.
  Reply exchange(const std::string& raw) {
    asio::io_context io;
    tcp::socket sock(io);
    auto colon = address.rfind(':');
    sock.connect({asio::ip::make_address("127.0.0.1"),
                  static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))});
    asio::write(sock, asio::buffer(raw));
    std::string out;
    boost::system::error_code ec;
    char buf[8192];
    for (;;) {
      size_t n = sock.read_some(asio::buffer(buf), ec);
      // Appended before the error is checked, so bytes that came with the last read are kept; the
      // end of the stream arrives as an error too.
      out.append(buf, n);
      if (ec) break;
    }
    Reply r;
    auto split = out.find("\r\n\r\n");
    r.head = out.substr(0, split);
    r.body = split == std::string::npos ? "" : out.substr(split + 4);
    // In "HTTP/1.1 403 Forbidden" the version takes offsets 0 to 7 and a space offset 8, so the
    // code is the three characters from 9. A reply too short to hold one gives 0, and the status
    // check fails instead of stoi throwing.
    r.status = out.size() > 12 ? std::stoi(out.substr(9, 3)) : 0;
    return r;
  }
  // An API call with the token.
  Reply call(const std::string& route, const Json& body = Json::object()) {
    return send(route, dumpJSON(body), std::string("X-Token: ") + kToken + "\r\n");
  }
  // Asks the website object directly, not over HTTP, for a code that belongs to the demo account.
  std::string pairCode() {
    return (*site->site().pairCode({{"account", "demo@example.com"}}))["code"].get<std::string>();
  }

  // Members are destroyed in the reverse of this order, so the website outlives the client, the
  // agent and the local server.
  std::unique_ptr<server::Server> site;
  test::RecordedNotices notices;
  Connection conn{clock, notices};
  WakeQueue wake{clock};
  PosixEnv env;
  CurlWeb web{env};
  test::PlainStatus status{"Windows 11 Pro"};
  NoName system;
  // Shared by the simulated shell and power below, so a test can read from its events what a
  // command did.
  std::shared_ptr<SimPc> pc = SimPc::fromJSON(Json::object());
  PosixShell realDesktop;
  SimShell desktop{realDesktop, pc};
  SimPower power{pc};
  PendingShutdown plan{clock};
  Caps caps{clock, [] { return std::vector<std::string>{"open", "power", "display_off", "url"}; }};
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<Agent> agent;
  std::unique_ptr<HeartbeatSoon> heartbeatSoon;
  std::unique_ptr<Linker> linker;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<HttpServer> server;
  std::string address;
  std::vector<bool> startups;
  int heartbeats = 0;                           // asked for after local commands
  std::atomic<int> answersMade = 0;             // state answers made afresh
  Json update{{"message", ""}, {"state", ""}};  // the updater's, as the page sees it
  // Requests whose headers the server has looked at.
  std::mutex screenMu;
  std::condition_variable screenCv;
  int screened = 0;
};

TEST_F(LocalApiTest, OnlyThisServersOwnAddressIsServed) {
  // The Host must match address and port exactly: the right IP without its port is refused, and so
  // is an empty value.
  for (std::string host : {"localhost:1", "evil.example", "127.0.0.1", ""}) {
    Reply r = send("/", "", "Host: " + host + "\r\n");
    EXPECT_EQ(r.status, 403) << host;
    EXPECT_EQ(r.body, "forbidden\n");
  }
  Reply page = send("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.head.find("Referrer-Policy: no-referrer"), std::string::npos);
  EXPECT_NE(call("/api/state").head.find("Referrer-Policy: no-referrer"), std::string::npos);
}

TEST_F(LocalApiTest, StateWithAndWithoutStatus) {
  Json s = call("/api/state").json();
  EXPECT_EQ(s["app"], "Voskari");
  EXPECT_EQ(s["version"], "1.1.0");
  EXPECT_EQ(s["dashboard"], "https://hollisfen.com/voskari/");
  EXPECT_EQ(s["server"], site->baseURL());
  EXPECT_EQ(s["linked"], false);
  EXPECT_EQ(s["deviceName"], "TESTPC");
  EXPECT_EQ(s["conn"], "starting");
  EXPECT_EQ(s["lastOK"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(s["log"], Json::array());
  EXPECT_EQ(s["pending"], nullptr);
  EXPECT_FALSE(s.contains("status"));
  // settings keep their field order in the reply text
  EXPECT_NE(call("/api/state")
                .body.find(R"("settings":{"allowRemote":true,"confirmPower":false,"notify")"),
            std::string::npos);
  EXPECT_FALSE(call("/api/state?status=true").json().contains("status"));
  // The token may also come as "t" in the query, here without the header. Status is added for
  // status=1; the "true" above does not count.
  Json full = send(std::string("/api/state?status=1&t=") + kToken).json();
  // The fixture's own list of capabilities does not hold "status"; the answer puts it in front.
  EXPECT_EQ(full["caps"][0], "status");
  EXPECT_EQ(full["status"]["app"]["version"], "1.1.0");
}

// The answer is kept between calls: whatever it is made of shows at once when it
// changes, and nothing else makes it afresh.
TEST_F(LocalApiTest, StateShowsEachChangeAtOnce) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool(const Json&)> shows;
  };
  // The order matters, since the cases share one fixture: the last cancels the login that the one
  // before it started.
  const Case cases[] = {
      {"the record",
       [&] { store.withState([&](State& s) { store.addLog(s, "this PC", "Tested", true, ""); }); },
       [](const Json& s) { return s["log"][0]["action"] == "Tested"; }},
      {"the connection, its message capitalised",
       [&] { conn.setConn("offline", "cannot reach the website"); },
       [](const Json& s) {
         return s["conn"] == "offline" && s["connMsg"] == "Cannot reach the website";
       }},
      {"the update", [&] { update["state"] = "available"; },
       [](const Json& s) { return s["update"]["state"] == "available"; }},
      {"a password login waiting for approval",
       [&] { ASSERT_TRUE(linker->doLogin("demo", "demo-password")); },
       [](const Json& s) { return s["pending"]["name"] == "Demo User"; }},
      {"the login cancelled", [&] { linker->cancelLogin(); },
       [](const Json& s) { return s["pending"] == nullptr; }},
  };
  for (const Case& c : cases) {
    // Brings the kept answer up to date first, so the count read next can grow only through this
    // case's change.
    call("/api/state");
    const int before = answersMade;
    c.change();
    EXPECT_TRUE(c.shows(call("/api/state").json())) << c.what;
    EXPECT_EQ(answersMade, before + 1) << c.what;
    call("/api/state");
    // Time passing alone must not cause a new answer. The login case is 100 seconds old when the
    // next case cancels it, well short of the 240 after which it would vanish by itself.
    clock.advance(seconds(100));  // within a pending login's time on the page
    call("/api/state");
    EXPECT_EQ(answersMade, before + 1) << "made again with nothing changed after " << c.what;
  }
}

TEST_F(LocalApiTest, PasswordLoginThenApproval) {
  Reply bad = call("/api/login", {{"login", "  "}, {"password", "x"}});
  EXPECT_EQ(bad.json()["error"], "Enter your e-mail (or username) and password.");
  // This is valid JSON with both fields filled, but at over 70 KiB it is too large and is answered
  // as if they were missing.
  Reply huge = send("/api/login",
                    "{\"login\":\"demo\",\"password\":\"" + std::string(70 * 1024, 'p') + "\"}",
                    std::string("X-Token: ") + kToken + "\r\n");
  EXPECT_EQ(huge.json()["error"], "Enter your e-mail (or username) and password.");
  Reply pairing =
      call("/api/login", {{"login", "pairing@example.com"}, {"password", "demo-password"}});
  EXPECT_EQ(pairing.json()["code"], "use_pairing");

  // The spaces around the login are trimmed. Success only leaves the login pending; the PC is
  // linked by /api/link further down.
  Reply login = call("/api/login", {{"login", " demo "}, {"password", "demo-password"}});
  EXPECT_EQ(login.json()["ok"], true);
  EXPECT_EQ(login.json()["user"]["name"], "Demo User");
  EXPECT_EQ(login.json()["deviceName"], "TESTPC");
  EXPECT_EQ(call("/api/state").json()["pending"]["name"], "Demo User");
  clock.stepWall(-hours(1));  // the 240 seconds are counted on the steady clock
  EXPECT_EQ(call("/api/state").json()["pending"]["name"], "Demo User");
  clock.advance(seconds(241));
  EXPECT_EQ(call("/api/state").json()["pending"], nullptr);  // shown 240 seconds only

  // Linking still works after the page has stopped showing the login: the 240 seconds limit what
  // is shown, not the login itself. The name of 70 characters is cut to 60.
  EXPECT_EQ(call("/api/link", {{"name", std::string(70, 'n')}}).json()["ok"], true);
  Json s = call("/api/state").json();
  EXPECT_EQ(s["linked"], true);
  EXPECT_EQ(s["deviceName"], std::string(60, 'n'));
  EXPECT_EQ(s["log"][0]["action"], "Linked to Demo User");
}

TEST_F(LocalApiTest, PairingCodeCancelAndUnlink) {
  // A code that is a number is not taken as a code, and no login is waiting either, so there is
  // nothing to link with.
  EXPECT_EQ(call("/api/link", {{"code", 5}}).json()["error"], "please log in again");
  // The code is trimmed, and an empty name falls back to the computer's.
  EXPECT_EQ(call("/api/link", {{"code", " " + pairCode() + " "}, {"name", ""}}).json()["ok"], true);
  EXPECT_EQ(store.getState().DeviceName, "TESTPC");
  // Cancelling with no login waiting is still answered ok.
  EXPECT_EQ(call("/api/cancel").json(), (Json{{"ok", true}}));
  EXPECT_EQ(call("/api/unlink").json(), (Json{{"ok", true}}));
  Json s = call("/api/state").json();
  EXPECT_EQ(s["linked"], false);
  EXPECT_EQ(s["conn"], "signed_out");
  EXPECT_EQ(s["log"][0]["action"], "Logged out and unlinked");
}

TEST_F(LocalApiTest, SettingsTakeBooleansAndShortNamesOnly) {
  Reply r =
      call("/api/settings",
           {{"allowRemote", "false"}, {"notify", false}, {"deviceName", std::string(61, 'x')}});
  EXPECT_EQ(r.json()["ok"], true);
  EXPECT_EQ(r.json()["settings"]["allowRemote"], true);
  EXPECT_EQ(r.json()["settings"]["notify"], false);
  EXPECT_EQ(store.getState().DeviceName, "");
  call("/api/settings", {{"deviceName", " " + std::string(58, 'y') + " "}});
  EXPECT_EQ(store.getState().DeviceName, std::string(58, 'y'));
  // Both calls applied the startup setting although neither body named it.
  EXPECT_EQ(startups, (std::vector<bool>{true, true}));
  // A wait of zero only polls: saving settings must already have kicked the queue.
  EXPECT_TRUE(wake.waitKick(seconds(0)));
}

TEST_F(LocalApiTest, ASettingThatCannotBeSavedIsNotAnsweredOk) {
  files.failWrites = true;  // a read-only configuration folder
  Reply r = call("/api/settings", {{"notify", false}});
  EXPECT_EQ(r.json()["ok"], false);
  EXPECT_EQ(r.json()["error"], kSettingsNotSaved);
  EXPECT_EQ(r.json()["settings"]["notify"], false);  // in force until the agent stops
  EXPECT_EQ(store.getState().Log.back().Action, "Settings not saved");
}

TEST_F(LocalApiTest, LocalCommands) {
  // Power actions need the page's own confirmation, as a real boolean.
  EXPECT_EQ(call("/api/local", {{"command", "power.restart"}}).json()["error"], "Please confirm.");
  EXPECT_EQ(call("/api/local", {{"command", "power.sleep"}, {"confirm", "true"}}).json()["error"],
            "Please confirm.");
  EXPECT_TRUE(store.getState().Log.empty());
  Reply sleep = call("/api/local", {{"command", "power.sleep"}, {"confirm", true}});
  EXPECT_EQ(sleep.json()["result"]["message"], "The PC is going to sleep");
  EXPECT_EQ(pc->events("sleep").size(), 1u);  // the follow-up ran after the reply

  Reply open =
      call("/api/local", {{"command", "url.open"}, {"params", {{"url", "https://example.org/"}}}});
  EXPECT_EQ(open.json()["ok"], true);
  EXPECT_TRUE(open.json()["status"].is_object());
  EXPECT_EQ(store.getState().Log.back().Action, "Open a web link");

  size_t rows = store.getState().Log.size();
  EXPECT_EQ(call("/api/local", {{"command", "status.refresh"}}).json()["ok"], true);
  EXPECT_EQ(store.getState().Log.size(), rows);  // quiet on success

  // With no command in the body the log row has an empty action and carries the error as its
  // detail.
  Reply unknown = call("/api/local", Json::object());
  EXPECT_EQ(unknown.json()["error"], "This action is not allowed");
  EXPECT_EQ(store.getState().Log.back().Action, "");
  EXPECT_EQ(store.getState().Log.back().Detail, "This action is not allowed");

  // The three are the sleep, the web link and the status refresh; the two unconfirmed commands and
  // the unknown one asked for none.
  EXPECT_EQ(heartbeats, 3);  // after each command that succeeded

  // The fixture's startUpdate fails with a lower-case message; the page gets it with a capital
  // first letter.
  EXPECT_EQ(call("/api/update").json()["error"], "Updates are not available yet");
  EXPECT_EQ(call("/api/openweb").json()["ok"], true);
  EXPECT_EQ(pc->events("opened").back()["target"], "https://hollisfen.com/voskari/");
}

TEST_F(LocalApiTest, BadBodiesReadAsEmptyObjects) {
  for (std::string body :
       std::vector<std::string>{"", "[]", "null", "{", "\"text\"", std::string(70 * 1024, '{')}) {
    // Each body gets the same answer as the empty object in LocalCommands, with status 200 and not
    // an HTTP error.
    Reply r = send("/api/local", body, std::string("X-Token: ") + kToken + "\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["error"], "This action is not allowed") << body.substr(0, 10);
  }
}

// A local program without the token cannot take the page offline by holding
// every connection with a body sent a byte at a time: the page's requests are
// still answered with every slot taken, and a caller that names an API route
// without the token is refused on its header alone. Each dripper is sent only
// once the server has looked at the one before, so all of them are sending
// their bodies when the page asks.
TEST_F(LocalApiTest, DrippingCallersWithoutTheTokenLeaveThePageServed) {
  asio::io_context io;
  const auto colon = address.rfind(':');
  const tcp::endpoint at{asio::ip::make_address("127.0.0.1"),
                         static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))};
  // Announces 100000 bytes and sends one, so the server is left waiting for the rest. There is no
  // token.
  const std::string dripped =
      "POST / HTTP/1.1\r\nHost: " + address + "\r\nContent-Length: 100000\r\n\r\nx";
  std::vector<tcp::socket> drippers;
  for (int i = 0; i < 300; ++i) {  // more than the server's 256 connections
    // Read before connecting, so that a later rise in the count can come only from a request
    // screened after this point.
    int seen = 0;
    {
      std::lock_guard lock(screenMu);
      seen = screened;
    }
    // The sockets stay in the vector until the test ends, so none of these connections is closed
    // from this side while the page asks.
    drippers.emplace_back(io).connect(at);
    asio::write(drippers.back(), asio::buffer(dripped));
    std::unique_lock lock(screenMu);
    // This limit runs in real time, not on the fixture's clock, and bounds the wait if a
    // connection is never looked at.
    ASSERT_TRUE(screenCv.wait_for(lock, seconds(5), [&] { return screened > seen; }))
        << "dripper " << i << " was turned away";
  }
  for (int i = 0; i < 15; ++i) {
    Reply state = call("/api/state");
    EXPECT_EQ(state.status, 200) << "request " << i;
    EXPECT_EQ(state.json()["app"], "Voskari") << "request " << i;
  }
  EXPECT_EQ(send(std::string("/?t=") + kToken).status, 200);
  // Refused before the body that never comes.
  for (std::string token : {"", "X-Token: wrong\r\n"}) {
    // exchange() returns only once the server hangs up, and this request does not ask it to close.
    // Getting a reply at all shows that the server refused without waiting for the body.
    Reply r = exchange("POST /api/login HTTP/1.1\r\nHost: " + address + "\r\n" + token +
                       "Content-Length: 100000\r\n\r\n{");
    EXPECT_EQ(r.status, 403) << token;
    EXPECT_EQ(r.body, "forbidden\n");
  }
}

}  // namespace
}  // namespace vsk
