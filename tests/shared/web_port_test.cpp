// The website client of each platform (WinHTTP under Wine, libcurl on Linux),
// held to one contract against the product's own
// loopback server in this process: answers, what arrives at the server, redirects,
// the body limit, transport failures, the overall deadline, concurrent posts and
// connection reuse.
#ifdef _WIN32
#include "os/win/web.h"
#else
#include "os/posix/posix.h"
#endif

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "local/http_server.h"

namespace vsk {
namespace {

#ifdef _WIN32
using TestedWeb = WinHttpWeb;
#else
using TestedWeb = CurlWeb;
#endif

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string patternBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Holds handlers until enough of them are waiting, or until the test ends. The
// minute's limit only keeps a client without a deadline from hanging the tests.
class Gate {
 public:
  void arriveAndWait(int count) {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait_for(lock, 60s, [&] { return open_ || arrived_ >= count; });
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

// What the server's handlers share with the test. Handlers run on the server's
// detached threads, so they hold it by shared_ptr.
struct Served {
  Gate gate;
  std::mutex mu;
  std::vector<HttpRequest> requests;      // seen by the recording routes, in order
  std::map<uint64_t, int> perConnection;  // requests counted by /count

  void record(const HttpRequest& req) {
    std::lock_guard lock(mu);
    requests.push_back(req);
  }
  std::vector<HttpRequest> all() {
    std::lock_guard lock(mu);
    return requests;
  }
  void clear() {
    std::lock_guard lock(mu);
    requests.clear();
  }
  int countOn(uint64_t connection) {
    std::lock_guard lock(mu);
    return ++perConnection[connection];
  }
};

class WebPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = HttpServer::listen("127.0.0.1", 0, 1 << 20);
    ASSERT_TRUE(s) << s.error().text;
    server_ = std::move(*s);
    Router router;
    auto served = served_;
    router.route("/echo", [served](const HttpRequest& req, HttpResponse& res) {
      served->record(req);
      res.body = "echoed";
    });
    // Answers ?code= with the request's own body.
    router.route("/status", [](const HttpRequest& req, HttpResponse& res) {
      res.status = std::stoi(req.queryParam("code"));
      res.setHeader("Content-Type", "application/json");
      res.body = req.body;
    });
    router.route("/redirect", [served](const HttpRequest& req, HttpResponse& res) {
      served->record(req);
      res.status = std::stoi(req.queryParam("code"));
      res.setHeader("Location", "/echo");
    });
    router.route("/loop", [served](const HttpRequest& req, HttpResponse& res) {
      served->record(req);
      res.status = 302;
      res.setHeader("Location", "/loop");
    });
    router.route("/big", [](const HttpRequest& req, HttpResponse& res) {
      res.body = patternBytes(std::stoul(req.queryParam("n")));
    });
    router.route("/block", [served](const HttpRequest&, HttpResponse& res) {
      served->gate.arriveAndWait(INT_MAX);
      res.body = "late";
    });
    router.route("/pair", [served](const HttpRequest&, HttpResponse& res) {
      served->gate.arriveAndWait(2);
      res.body = "paired";
    });
    // Counts the requests that came over the caller's connection.
    router.route("/count", [served](const HttpRequest& req, HttpResponse& res) {
      res.body = std::to_string(served->countOn(req.connection));
    });
    server_->start(std::move(router));
  }

  void TearDown() override { served_->gate.open(); }

  WebRequest to(const std::string& target) {
    WebRequest req;
    req.url = "http://" + server_->address() + target;
    req.timeout = 10s;
    return req;
  }

  std::shared_ptr<Served> served_ = std::make_shared<Served>();
  std::unique_ptr<HttpServer> server_;
#ifdef _WIN32
  TestedWeb web_;
#else
  PosixEnv env_;  // the proxy variables, as the program reads them
  TestedWeb web_{env_};
#endif
};

TEST_F(WebPortTest, AnyStatusIsAnAnswerWithItsBody) {
  struct Case {
    int status;
    std::string body;
  } cases[] = {
      {200, "fine"},
      {201, "made"},
      {204, ""},
      {404, "no such page"},
      {500, R"({"error":"internal","message":"broken"})"},
      {503, ""},
  };
  for (const auto& c : cases) {
    auto req = to("/status?code=" + std::to_string(c.status));
    req.body = c.body;
    auto answer = web_.post(req);
    ASSERT_TRUE(answer) << c.status;
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body) << c.status;
  }
}

TEST_F(WebPortTest, RequestArrivesAsSent) {
  auto req = to("/echo?device=7&name=a%20b");
  req.headers = {{"Content-Type", "application/json"},
                 {"Authorization", "Bearer t0k3n"},
                 {"X-Voskari-Device", "pc-\xc3\xa9"},
                 {"User-Agent", "Voskari/9.9.9"}};
  req.body = patternBytes(300 * 1024);  // bytes of every value, over several reads
  auto answer = web_.post(req);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "echoed");

  auto plain = web_.post(to("/echo"));  // no headers, no body
  ASSERT_TRUE(plain);

  auto seen = served_->all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/echo");
  EXPECT_EQ(seen[0].query, "device=7&name=a%20b");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer t0k3n");
  EXPECT_EQ(seen[0].header("x-voskari-device"), "pc-\xc3\xa9");
  EXPECT_EQ(seen[0].header("user-agent"), "Voskari/9.9.9");
  EXPECT_NE(seen[0].header("connection"), "close");
  EXPECT_FALSE(seen[0].bodyCut);
  EXPECT_TRUE(seen[0].body == req.body) << "body of " << seen[0].body.size() << " bytes differs";

  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].header("user-agent"), "Voskari");
  EXPECT_EQ(seen[1].body, "");
}

TEST_F(WebPortTest, RequestsThatCannotBeSentAsAskedAreRefused) {
  struct Case {
    std::string name, url;
    std::pair<std::string, std::string> header;
  } cases[] = {
      {"no address", "", {"X-A", "1"}},
      {"not an address", "not a url", {"X-A", "1"}},
      {"other scheme", "ftp://" + server_->address() + "/echo", {"X-A", "1"}},
      {"line break in a value", to("/echo").url, {"X-A", "1\r\nX-Injected: 1"}},
      {"line break in a name", to("/echo").url, {"X-A\r\nX-B", "2"}},
      {"colon in a name", to("/echo").url, {"X-A:B", "2"}},
      {"empty name", to("/echo").url, {"", "1"}},
  };
  for (const auto& c : cases) {
    WebRequest req;
    req.url = c.url;
    req.headers = {c.header};
    req.timeout = 10s;
    EXPECT_EQ(web_.post(req), std::nullopt) << c.name;
  }
  // The refusals happen before anything is sent; the client still works after them.
  EXPECT_TRUE(web_.post(to("/echo")));
  EXPECT_EQ(served_->all().size(), 1u);
}

TEST_F(WebPortTest, RedirectsAreFollowedUpToTheLimit) {
  // Wine 8 follows a 301 or 302 of a POST with a body (it sends the GET) and then
  // fails the exchange with 12019, and it does not follow 303 or 308 at all; the
  // cases keep to what Wine and Windows do alike.
  struct Case {
    std::string name;
    int code;
    std::string body;
    int maxRedirects;
    int status;
    std::string reachedMethod, reachedBody;  // at /echo; "" when not reached
  } cases[] = {
      {"302 turns the POST into a GET", 302, "", 10, 200, "GET", ""},
      {"307 keeps the POST and its body", 307, "payload", 10, 200, "POST", "payload"},
      {"no redirects allowed: the 302 is the answer", 302, "payload", 0, 302, "", ""},
  };
  for (const auto& c : cases) {
    served_->clear();
    auto req = to("/redirect?code=" + std::to_string(c.code));
    req.body = c.body;
    req.maxRedirects = c.maxRedirects;
    auto answer = web_.post(req);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    auto seen = served_->all();
    ASSERT_GE(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].path, "/redirect") << c.name;
    EXPECT_EQ(seen[0].body, c.body) << c.name;
    if (c.reachedMethod.empty()) {
      EXPECT_EQ(seen.size(), 1u) << c.name;
      continue;
    }
    ASSERT_EQ(seen.size(), 2u) << c.name;
    EXPECT_EQ(seen[1].path, "/echo") << c.name;
    EXPECT_EQ(seen[1].method, c.reachedMethod) << c.name;
    EXPECT_EQ(seen[1].body, c.reachedBody) << c.name;
    EXPECT_EQ(answer->body, "echoed") << c.name;
  }
}

TEST_F(WebPortTest, RedirectLoopGivesUp) {
  auto req = to("/loop");
  req.maxRedirects = 3;
  auto answer = web_.post(req);
  // WinHTTP ends the exchange with ERROR_WINHTTP_REDIRECT_FAILED (12156) once the
  // limit is passed: a transport failure, after the first request and 3 redirects.
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(served_->all().size(), 4u);
}

TEST_F(WebPortTest, BodyIsCutAtMaxBody) {
  struct Case {
    size_t sent, maxBody, kept;
  } cases[] = {
      {5 << 20, 4 << 20, 4 << 20},
      {4 << 20, 4 << 20, 4 << 20},
      {100, 10, 10},
      {100, 0, 0},
  };
  for (const auto& c : cases) {
    auto req = to("/big?n=" + std::to_string(c.sent));
    req.maxBody = c.maxBody;
    auto answer = web_.post(req);
    ASSERT_TRUE(answer) << c.sent << " bytes, at most " << c.maxBody;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body.size(), c.kept) << c.sent << " bytes, at most " << c.maxBody;
    EXPECT_TRUE(answer->body == patternBytes(c.kept));
  }
}

TEST_F(WebPortTest, TransportFailuresGiveNothingQuickly) {
  // A bound socket that does not listen: connections to its port are refused.
  asio::io_context io;
  tcp::acceptor bound(io);
  bound.open(tcp::v4());
  bound.bind({asio::ip::address_v4::loopback(), 0});
  struct Case {
    std::string name, url;
  } cases[] = {
      {"nothing listening",
       "http://127.0.0.1:" + std::to_string(bound.local_endpoint().port()) + "/echo"},
      {"TLS to a plain server", "https://" + server_->address() + "/echo"},
  };
  for (const auto& c : cases) {
    WebRequest req;
    req.url = c.url;
    req.timeout = 30s;
    auto start = Clock::now();
    EXPECT_EQ(web_.post(req), std::nullopt) << c.name;
    EXPECT_LT(Clock::now() - start, 10s) << c.name;
  }
  EXPECT_TRUE(served_->all().empty());
}

TEST_F(WebPortTest, BodyCutShortKeepsWhatWasRead) {
  // A server that promises 100 bytes, sends 10 and hangs up. Wine reports the
  // early end as the end of the body; where the read fails instead, the bytes
  // before it are kept all the same. (A reset instead of the hang-up can overtake
  // the bytes, so it is not tried.)
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  std::thread server([&] {
    boost::system::error_code ec;
    tcp::socket sock(io);
    acceptor.accept(sock, ec);
    asio::streambuf in;
    asio::read_until(sock, in, "\r\n\r\n", ec);
    std::string out = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
    asio::write(sock, asio::buffer(out), ec);
    sock.shutdown(tcp::socket::shutdown_send, ec);
  });
  WebRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/";
  req.timeout = 10s;
  auto answer = web_.post(req);
  // Wakes the server thread should the post never have connected.
  tcp::socket wake(io);
  boost::system::error_code ec;
  wake.connect(acceptor.local_endpoint(), ec);
  server.join();

  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "0123456789");
}

TEST_F(WebPortTest, DeadlineEndsAnExchangeTheServerHolds) {
  auto req = to("/block");
  req.timeout = 700ms;
  auto start = Clock::now();
  EXPECT_EQ(web_.post(req), std::nullopt);
  auto took = Clock::now() - start;
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, 10s);
  // The held exchange does not hold up the next one.
  auto next = web_.post(to("/echo"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "echoed");
}

TEST_F(WebPortTest, TwoThreadsPostAtOnce) {
  // Each handler waits for the other, so both exchanges must be open together.
  std::optional<WebAnswer> answers[2];
  std::thread other([&] { answers[1] = web_.post(to("/pair")); });
  answers[0] = web_.post(to("/pair"));
  other.join();
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "paired");
  }
}

TEST_F(WebPortTest, SequentialPostsShareOneConnection) {
  for (std::string expected : {"1", "2", "3"}) {
    auto answer = web_.post(to("/count"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, expected) << "a new connection was opened";
  }
}

}  // namespace
}  // namespace vsk
