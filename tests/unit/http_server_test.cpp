// The local server over real HTTP on loopback: the access check, the static
// files, body reading and replies, and what bad requests get.
#include "net/http_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "local/localui.h"
#include "local/static_files.h"
#include "os/sim/power.h"
#include "unit/core_fixture.h"

namespace vsk {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr char kToken[] = "00112233445566778899aabbccddeeff";

// Sends raw bytes on a fresh connection and returns everything until the server closes.
std::string roundTrip(const std::string& address, const std::string& raw) {
  asio::io_context io;
  tcp::socket sock(io);
  auto colon = address.rfind(':');
  sock.connect({asio::ip::make_address(address.substr(0, colon)),
                static_cast<unsigned short>(std::stoi(address.substr(colon + 1)))});
  asio::write(sock, asio::buffer(raw));
  std::string out;
  boost::system::error_code ec;
  char buf[4096];
  for (;;) {
    size_t n = sock.read_some(asio::buffer(buf), ec);
    // Appending comes before the error check. The read that reports the close brings no bytes, so
    // it adds nothing and only ends the loop.
    out.append(buf, n);
    if (ec) break;
  }
  return out;
}

// `headers` is pasted between the fixed header lines, so each header in it must end with its own
// "\r\n". The length is taken from `body`; an empty one sends "Content-Length: 0".
std::string request(const std::string& address, const std::string& target,
                    const std::string& headers = "", const std::string& body = "") {
  return roundTrip(
      address, "POST " + target + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n" +
                   headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The first blank line ends the headers, and the 4 skips its "\r\n\r\n". The reply must contain
// one.
std::string bodyOf(const std::string& reply) {
  return reply.substr(reply.find("\r\n\r\n") + 4);
}

// Runs a real server for each test. What SetUp uses without a declaration here, such as `clock`
// and `store`, comes from CoreFixture; as a base it is built first, so the members below may take
// `clock` in their initialisers.
class LocalServerTest : public ::testing::Test, protected test::CoreFixture {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free one, so test runs don't collide. The real number is known
    // only after listening, which is why `addr` and `url` are filled in afterwards.
    auto s = HttpServer::listen("127.0.0.1", 0);
    ASSERT_TRUE(s) << s.error().text;
    server = std::move(*s);
    addr = server->address();
    url = "http://" + addr + "/?t=" + kToken;

    LocalApp app{
        .uiToken = kToken,
        .uiURL = url,
        .clock = clock,
        .quitApp =
            [this] {
              // The call can come from a thread other than the test's, so the count is changed
              // under `mu`, the same lock quitCount() takes.
              std::lock_guard lock(mu);
              quits++;
            },
        .store = store,
        .linker = linker,
        .conn = conn,
        .agent = agent,
        .heartbeatSoon = heartbeatSoon,
        .dispatcher = dispatcher,
        .caps = caps,
        .shell = desktop,
        .notices = notices,
        .wake = wake,
        .serviceBase = "https://site.test",
        .osName = [] { return std::string("Windows 11 Pro"); },
        .applyStartup = [](bool) {},
        .updateStatus = [] { return Json::object(); },
        .startUpdate = []() -> Result<void> { return {}; },
        .spawn = detachedThreads(),
    };
    Router router;
    // Paths without a route end up here, unknown /api/ ones included, which is why
    // StaticFilesAreNeverCached expects no-store on its 404s too.
    router.fallback(noCache(serveStatic));
    localRoutes(router, app);
    // A route that shows what readJSON made of the body.
    router.route("/echo", [](const HttpRequest& req, HttpResponse& res) {
      writeJSON(res, Json{{"got", readJSON(req)}});
    });
    // The router is moved into the server, so the routes have to be registered before this line.
    server->start(std::move(router));
  }

  int quitCount() {
    std::lock_guard lock(mu);
    return quits;
  }

  // The routes' other parts; these tests reach none of them.
  Caps caps{clock, [] { return std::vector<std::string>{}; }};
  PendingShutdown plan{clock};
  test::FakeShellForSim desktop;
  SimPower power{SimPc::fromJSON(Json::object())};
  // Members are initialised in the order they are declared, so this one has to stay below `caps`,
  // `plan`, `desktop` and `power`, which it is built from.
  Dispatcher dispatcher{
      {store, caps, Areas{}, plan, desktop, power, clock,
       [](const std::string&, const std::string&, std::chrono::seconds) { return false; },
       test::inlineTasks()}};
  std::unique_ptr<HttpServer> server;
  std::string addr, url;
  std::mutex mu;
  int quits = 0;
};

TEST_F(LocalServerTest, ListensOnLoopbackWithAChosenPort) {
  EXPECT_TRUE(addr.starts_with("127.0.0.1:"));
  EXPECT_NE(addr, "127.0.0.1:0");
}

TEST_F(LocalServerTest, QuitNeedsTheTokenAndQuitsAfterTheReply) {
  std::string refused = request(addr, "/api/quit");
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 403")) << refused;
  EXPECT_NE(refused.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  EXPECT_EQ(bodyOf(refused), "forbidden\n");

  // The token is right this time, so the refusal comes from the foreign Origin alone.
  std::string foreign = request(addr, std::string("/api/quit?t=") + kToken, "Origin: null\r\n");
  EXPECT_TRUE(foreign.starts_with("HTTP/1.1 403")) << foreign;

  // Accepted with the token in a header instead of the query, with GET, and with the server's own
  // origin. "Host: x" shows that Host need not match the address.
  std::string ok =
      roundTrip(addr, std::string("GET /api/quit HTTP/1.1\r\nHost: x\r\nX-Token: ") + kToken +
                          "\r\nOrigin: http://" + addr + "\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(ok.starts_with("HTTP/1.1 200")) << ok;
  EXPECT_NE(ok.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(bodyOf(ok), "{\"ok\":true}\n");
  // The reply arrives before quitApp has run, so the test polls: at most 200 looks 5 ms apart,
  // about one second.
  for (int i = 0; i < 200 && quitCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(quitCount(), 1);
  // The 300 ms pause before quitting is taken on the fixture's clock, which records it. The
  // comparison also proves that it was the only pause.
  EXPECT_EQ(clock.slept(), std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(300)});
}

TEST_F(LocalServerTest, StaticFilesAreNeverCached) {
  struct Case {
    std::string path;
    std::string status, type;
  };
  // The paths go out exactly as written. An ordinary client might tidy "/../state.json" before
  // sending it, and the server would never see the dots.
  const Case cases[] = {
      {"/", "200", "text/html; charset=utf-8"},
      {"/setup.html", "200", "text/html; charset=utf-8"},
      {"/favicon.png", "200", "image/png"},
      {"/logo.png", "200", "image/png"},
      {"/missing.js", "404", "text/plain; charset=utf-8"},
      {"/../state.json", "404", "text/plain; charset=utf-8"},
      {"/api/unknown", "404", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    std::string reply =
        roundTrip(addr, "GET " + c.path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + c.status)) << c.path << "\n" << reply;
    EXPECT_NE(reply.find("Cache-Control: no-store"), std::string::npos) << c.path;
    EXPECT_NE(reply.find("Content-Type: " + c.type), std::string::npos) << c.path;
  }
  std::string page =
      bodyOf(roundTrip(addr, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  EXPECT_NE(page.find("<title>Voskari</title>"), std::string::npos);
}

TEST_F(LocalServerTest, BodiesAreReadAsObjectsUpTo64KiB) {
  struct Case {
    std::string name, body, got;
  };
  const Case cases[] = {
      {"object", R"({"a":"<b>"})", R"({"got":{"a":"\u003cb\u003e"}})"},
      {"empty", "", R"({"got":{}})"},
      {"array", "[1]", R"({"got":{}})"},
      {"null", "null", R"({"got":{}})"},
      {"broken", "{\"a\":", R"({"got":{}})"},
      {"10,000 nested objects",
       [] {
         // 10,000 times 5 bytes, one digit and 10,000 braces make 60,001 bytes. That is below the
         // 65,536 limit, so it is the depth that gets this body refused, not its size. The next
         // case has 8 bytes of JSON around its text, hence 65536 - 8.
         std::string s;
         for (int i = 0; i < 10000; ++i) s += "{\"a\":";  // 60 KB in all
         return s + "1" + std::string(10000, '}');
       }(),
       R"({"got":{}})"},
      {"exactly 64 KiB", "{\"a\":\"" + std::string(65536 - 8, 'x') + "\"}",
       "{\"got\":{\"a\":\"" + std::string(65536 - 8, 'x') + "\"}}"},
      {"70 KiB", "{\"a\":\"" + std::string(70 * 1024, 'x') + "\"}", R"({"got":{}})"},
      {"5 MiB", std::string(5 << 20, ' '), R"({"got":{}})"},
  };
  for (const auto& c : cases) {
    std::string reply = request(addr, "/echo", "", c.body);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << c.name;
    EXPECT_EQ(bodyOf(reply), c.got + "\n") << c.name;
  }
}

TEST_F(LocalServerTest, KeepsAConnectionForSeveralRequests) {
  // HTTP/1.1 keeps a connection open unless told otherwise, so only the last of the three requests
  // asks to close; without that roundTrip would not return. All three are sent in one write.
  std::string get = "GET /favicon.png HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string reply =
      roundTrip(addr, get + get + "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  size_t count = 0;
  // Stepping `pos` on by one keeps the search from finding the same status line again.
  for (size_t pos = 0; (pos = reply.find("HTTP/1.1 200", pos)) != std::string::npos; ++pos) ++count;
  EXPECT_EQ(count, 3u);
}

TEST_F(LocalServerTest, BadRequestsGetAnAnswerAndTheServerGoesOn) {
  // None of these asks to close, so roundTrip returning also shows that the server hangs up after
  // a bad request. They break the request line, the length, the header size and the chunk size in
  // turn.
  const std::string cases[] = {
      "garbage\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
      "GET / HTTP/1.1\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n",
      "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
  };
  for (const auto& raw : cases) {
    std::string reply = roundTrip(addr, raw);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 4")) << reply.substr(0, 80);
  }
  // A client that goes away mid-body costs nothing either.
  {
    // The socket closes at the end of this block with 1 of the 100 promised bytes sent. The
    // request after it shows that the server still answers.
    asio::io_context io;
    tcp::socket sock(io);
    auto colon = addr.rfind(':');
    sock.connect({asio::ip::make_address("127.0.0.1"),
                  static_cast<unsigned short>(std::stoi(addr.substr(colon + 1)))});
    asio::write(sock,
                asio::buffer(std::string("POST /echo HTTP/1.1\r\nContent-Length: 100\r\n\r\n{")));
  }
  EXPECT_TRUE(request(addr, "/echo", "", "{}").starts_with("HTTP/1.1 200"));
}

}  // namespace
}  // namespace vsk
