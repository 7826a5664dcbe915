// The website client of each platform (WinHTTP under Wine, libcurl on Linux),
// held to one contract against the product's own
// loopback server in this process: answers, what arrives at the server, redirects
// (followed only within the website's origin), the body limit, transport failures,
// a body cut short, the overall deadline, concurrent posts, connection reuse, and
// the way the proxy variables choose (through a loopback stand-in for a proxy).
#ifdef _WIN32
#include "os/win/web.h"
#else
#include "os/posix/posix.h"
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_server.h"
#include "unit/fakes.h"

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

// Every byte but letters and digits as %XX, for an address carried in a query.
std::string queryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A listener on 127.0.0.1 whose connections are served one after another by the
// test's own function, for what the product's server never does on the wire
// (hang up inside a body) and for counting connections.
class RawServer {
 public:
  using Serve = std::function<void(tcp::socket&)>;

  explicit RawServer(Serve serve) {
    thread_ = std::thread([this, serve = std::move(serve)] {
      for (;;) {
        tcp::socket sock(io_);
        boost::system::error_code ec;
        acceptor_.accept(sock, ec);
        {
          std::lock_guard lock(mu_);
          if (ec || stopping_) return;
          serving_ = &sock;
        }
        ++connections_;
        serve(sock);
        std::lock_guard lock(mu_);
        serving_ = nullptr;
      }
    });
  }
  ~RawServer() {
    // A connection still being served ends (so that a client gone astray cannot
    // hold the test), and a blocked accept is woken by one last connection.
    boost::system::error_code ec;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      if (serving_) serving_->shutdown(tcp::socket::shutdown_both, ec);
    }
    asio::io_context io;
    tcp::socket wake(io);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string address() const {
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  int connections() const { return connections_; }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
  std::mutex mu_;
  bool stopping_ = false;
  tcp::socket* serving_ = nullptr;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Reads a request's head, which is all a request without body sends.
void readHead(tcp::socket& sock) {
  asio::streambuf in;
  boost::system::error_code ec;
  asio::read_until(sock, in, "\r\n\r\n", ec);
}

// Reads the request's head, sends `sent` and ends the connection: a reset when
// asked, else a hang-up after the last byte.
void answerThenEnd(tcp::socket& sock, const std::string& sent, bool reset) {
  readHead(sock);
  boost::system::error_code ec;
  asio::write(sock, asio::buffer(sent), ec);
  if (reset) {
    sock.set_option(asio::socket_base::linger(true, 0), ec);
    sock.close(ec);
  } else {
    sock.shutdown(tcp::socket::shutdown_send, ec);
  }
}

// A loopback stand-in for an HTTP proxy: it records the request line of every
// request it is sent (the absolute form "POST http://host:port/path HTTP/1.1", or
// "CONNECT host:port HTTP/1.1" for a tunnel), answers a plain request itself with
// "proxied" and refuses every tunnel.
class RecordingProxy {
 public:
  std::string address() const { return server_.address(); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  void serve(tcp::socket& sock) {
    asio::streambuf in;
    boost::system::error_code ec;
    size_t headBytes = asio::read_until(sock, in, "\r\n\r\n", ec);
    if (ec) return;
    std::string head(asio::buffers_begin(in.data()), asio::buffers_begin(in.data()) + headBytes);
    in.consume(headBytes);
    // The body is read as well: a socket closed on unread bytes is reset, and the
    // answer could be lost with it.
    size_t length = 0;
    for (std::string name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
      if (auto at = head.find(name); at != std::string::npos)
        length = std::stoul(head.substr(at + name.size()));
    }
    if (length > in.size()) asio::read(sock, in, asio::transfer_exactly(length - in.size()), ec);
    std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    }
    std::string out =
        line.starts_with("CONNECT ")
            ? "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
            : "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied";
    asio::write(sock, asio::buffer(out), ec);
    sock.shutdown(tcp::socket::shutdown_send, ec);
  }

  std::mutex mu_;
  std::vector<std::string> lines_;
  RawServer server_{[this](tcp::socket& sock) { serve(sock); }};  // last: it serves at once
};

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
      res.body() = "echoed";
    });
    // Answers ?code= with the request's own body.
    router.route("/status", [](const HttpRequest& req, HttpResponse& res) {
      res.setStatus(std::stoi(req.queryParam("code")));
      res.setHeader("Content-Type", "application/json");
      res.body() = req.body();
    });
    // Answers ?code= with the Location ?to= ("/echo" when not given, none when empty).
    router.route("/redirect", [served](const HttpRequest& req, HttpResponse& res) {
      served->record(req);
      res.setStatus(std::stoi(req.queryParam("code")));
      std::string location =
          req.query().find("to=") == std::string::npos ? "/echo" : req.queryParam("to");
      if (!location.empty()) res.setHeader("Location", location);
    });
    // ?n= same-origin redirects in a row before the answer.
    router.route("/chain", [served](const HttpRequest& req, HttpResponse& res) {
      served->record(req);
      int left = std::stoi(req.queryParam("n"));
      if (left == 0) {
        res.body() = "end";
        return;
      }
      res.setStatus(307);
      res.setHeader("Location", "/chain?n=" + std::to_string(left - 1));
    });
    router.route("/loop", [served](const HttpRequest& req, HttpResponse& res) {
      served->record(req);
      res.setStatus(302);
      res.setHeader("Location", "/loop");
    });
    router.route("/big", [](const HttpRequest& req, HttpResponse& res) {
      res.body() = patternBytes(std::stoul(req.queryParam("n")));
    });
    router.route("/block", [served](const HttpRequest&, HttpResponse& res) {
      served->gate.arriveAndWait(INT_MAX);
      res.body() = "late";
    });
    router.route("/pair", [served](const HttpRequest&, HttpResponse& res) {
      served->gate.arriveAndWait(2);
      res.body() = "paired";
    });
    // Counts the requests that came over the caller's connection.
    router.route("/count", [served](const HttpRequest& req, HttpResponse& res) {
      res.body() = std::to_string(served->countOn(req.connection()));
    });
    server_->start(std::move(router));

    // Other origins: another port on this host, and another host.
    for (auto [server, host] : {std::pair{&elsewhere_, "127.0.0.1"}, {&otherHost_, "127.0.0.2"}}) {
      auto other = HttpServer::listen(host, 0);
      ASSERT_TRUE(other) << other.error().text;
      *server = std::move(*other);
      Router strays;
      strays.fallback([stray = stray_](const HttpRequest& req, HttpResponse& res) {
        stray->record(req);
        res.body() = "elsewhere";
      });
      (*server)->start(std::move(strays));
    }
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
  std::shared_ptr<Served> stray_ = std::make_shared<Served>();  // what other origins saw
  std::unique_ptr<HttpServer> elsewhere_, otherHost_;
  test::FakeEnv env_;  // the proxy variables: none unless a test sets them
  TestedWeb web_{env_};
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
  EXPECT_EQ(seen[0].method(), "POST");
  EXPECT_EQ(seen[0].path(), "/echo");
  EXPECT_EQ(seen[0].query(), "device=7&name=a%20b");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer t0k3n");
  EXPECT_EQ(seen[0].header("x-voskari-device"), "pc-\xc3\xa9");
  EXPECT_EQ(seen[0].header("user-agent"), "Voskari/9.9.9");
  EXPECT_NE(seen[0].header("connection"), "close");
  EXPECT_FALSE(seen[0].bodyCut());
  EXPECT_TRUE(seen[0].body() == req.body)
      << "body of " << seen[0].body().size() << " bytes differs";

  EXPECT_EQ(seen[1].method(), "POST");
  EXPECT_EQ(seen[1].header("user-agent"), "Voskari");
  EXPECT_EQ(seen[1].body(), "");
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

TEST_F(WebPortTest, RedirectsAreFollowedWithinTheWebsiteOnly) {
  // The request carries what a refresh carries: tokens and a body worth stealing.
  // Within the origin, 307 and 308 repeat it; 301, 302 and 303 turn it into a GET
  // without body. A redirect anywhere else ends the exchange like a refused
  // connection, before anything is sent there.
  const std::string self = server_->address();
  const std::string byName = "localhost:" + self.substr(self.rfind(':') + 1);
  const std::string otherHost = otherHost_->address();
  const std::string otherPort = elsewhere_->address();
  struct Case {
    std::string name;
    int code;
    std::string location;
    int maxRedirects;
    std::optional<int> status;               // nullopt: no answer
    std::string reachedMethod, reachedBody;  // at /echo; "" when not reached
  } cases[] = {
      {"301, absolute Location", 301, "http://" + self + "/echo", 10, 200, "GET", ""},
      {"302, relative Location", 302, "echo", 10, 200, "GET", ""},
      {"303, absolute path", 303, "/echo", 10, 200, "GET", ""},
      {"307, scheme-relative Location", 307, "//" + self + "/echo", 10, 200, "POST", "refresh"},
      {"308, path with dots", 308, "/sub/../echo", 10, 200, "POST", "refresh"},
      {"a GET stays a GET on a 307", 302, "/redirect?code=307&to=%2Fecho", 10, 200, "GET", ""},
      {"no redirects allowed: the 302 is the answer", 302, "/echo", 0, 302, "", ""},
      {"no redirects allowed: a 307 elsewhere is the answer", 307, "http://" + otherHost + "/echo",
       0, 307, "", ""},
      {"no Location: the 302 is the answer", 302, "", 10, 302, "", ""},
      {"307 to another host", 307, "http://" + otherHost + "/echo", 10, {}, "", ""},
      {"302 to another host", 302, "http://" + otherHost + "/echo", 10, {}, "", ""},
      {"307 to another name of this host", 307, "http://" + byName + "/echo", 10, {}, "", ""},
      {"308 to another port", 308, "http://" + otherPort + "/echo", 10, {}, "", ""},
      {"303 to another port, scheme-relative", 303, "//" + otherPort + "/echo", 10, {}, "", ""},
      {"301 to another scheme", 301, "ftp://" + self + "/echo", 10, {}, "", ""},
      {"307 to https on this port", 307, "https://" + self + "/echo", 10, {}, "", ""},
      {"307 to an unreadable Location", 307, "http://[" + self + "/echo", 10, {}, "", ""},
  };
  for (const auto& c : cases) {
    served_->clear();
    stray_->clear();
    auto req = to("/redirect?code=" + std::to_string(c.code) + "&to=" + queryEscape(c.location));
    req.headers = {{"X-Device-Token", "t0k3n"}, {"Authorization", "Bearer t0k3n"}};
    req.body = "refresh";
    req.maxRedirects = c.maxRedirects;
    auto answer = web_.post(req);
    EXPECT_TRUE(stray_->all().empty()) << c.name << ": another origin was sent the request";
    auto seen = served_->all();
    ASSERT_GE(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].path(), "/redirect") << c.name;
    EXPECT_EQ(seen[0].body(), "refresh") << c.name;
    if (!c.status) {
      EXPECT_EQ(answer, std::nullopt) << c.name;
      EXPECT_EQ(seen.size(), 1u) << c.name;
      continue;
    }
    if (!answer) {
      ADD_FAILURE() << c.name << ": no answer";
      continue;
    }
    EXPECT_EQ(answer->status, *c.status) << c.name;
    if (c.reachedMethod.empty()) {
      EXPECT_EQ(seen.size(), 1u) << c.name;
      continue;
    }
    EXPECT_EQ(seen.back().path(), "/echo") << c.name;
    EXPECT_EQ(seen.back().method(), c.reachedMethod) << c.name;
    EXPECT_EQ(seen.back().body(), c.reachedBody) << c.name;
    EXPECT_EQ(seen.back().header("x-device-token"), "t0k3n") << c.name;
    EXPECT_EQ(answer->body, "echoed") << c.name;
  }
}

TEST_F(WebPortTest, RedirectToAnotherSchemeOpensNoConnection) {
  // A plain server that sends the client to https on its own host and port; a
  // client that went would open a second connection for its TLS handshake.
  std::string self;
  RawServer server([&self](tcp::socket& sock) {
    readHead(sock);
    std::string out = "HTTP/1.1 307 Temporary Redirect\r\nLocation: https://" + self +
                      "/echo\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    boost::system::error_code ec;
    asio::write(sock, asio::buffer(out), ec);
    sock.shutdown(tcp::socket::shutdown_send, ec);
  });
  self = server.address();
  WebRequest req;
  req.url = "http://" + self + "/api/pc/refresh.php";
  req.timeout = 10s;
  EXPECT_EQ(web_.post(req), std::nullopt);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(WebPortTest, RedirectLimitCountsEveryHop) {
  struct Case {
    std::string name;
    int hops, maxRedirects;
    bool answered;
  } cases[] = {
      {"as many hops as allowed", 3, 3, true},
      {"one hop too many", 4, 3, false},
      {"one hop, one allowed", 1, 1, true},
  };
  for (const auto& c : cases) {
    served_->clear();
    auto req = to("/chain?n=" + std::to_string(c.hops));
    req.body = "payload";
    req.maxRedirects = c.maxRedirects;
    auto answer = web_.post(req);
    ASSERT_EQ(answer.has_value(), c.answered) << c.name;
    auto seen = served_->all();
    EXPECT_EQ(seen.size(), static_cast<size_t>(std::min(c.hops, c.maxRedirects) + 1)) << c.name;
    if (!c.answered) continue;
    EXPECT_EQ(answer->status, 200) << c.name;
    EXPECT_EQ(answer->body, "end") << c.name;
    EXPECT_EQ(seen.back().body(), "payload") << c.name;
  }
}

TEST_F(WebPortTest, RedirectLoopGivesUp) {
  auto req = to("/loop");
  req.maxRedirects = 3;
  auto answer = web_.post(req);
  // Past the limit the exchange fails like a refused connection, after the first
  // request and 3 redirects.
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

TEST_F(WebPortTest, ASuccessfulBodyIsHandedOnInPiecesAndOthersKeptAsBefore) {
  // A large download never sits whole in memory: a 2xx body goes to onBody, cut
  // at maxBody like a kept one. A refusal's body is still read as an answer.
  struct Case {
    std::string name, target, sent;
    size_t maxBody;
    int status;
    std::string streamed, kept;
  } cases[] = {
      {"a large file", "/big?n=3000000", "", 4 << 20, 200, patternBytes(3000000), ""},
      {"cut at maxBody", "/big?n=3000000", "", 1000001, 200, patternBytes(1000001), ""},
      {"after two redirects", "/chain?n=2", "", 1 << 20, 200, "end", ""},
      {"a refusal", "/status?code=404", "no such page", 1 << 20, 404, "", "no such page"},
  };
  for (const auto& c : cases) {
    auto req = to(c.target);
    req.body = c.sent;
    req.maxBody = c.maxBody;
    std::string streamed;
    int pieces = 0;
    req.onBody = [&](std::string_view piece) {
      streamed.append(piece);
      ++pieces;
    };
    auto answer = web_.post(req);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_FALSE(answer->readFailed) << c.name;
    EXPECT_TRUE(streamed == c.streamed) << c.name << ": " << streamed.size() << " bytes handed on";
    EXPECT_EQ(answer->body, c.kept) << c.name;
    if (c.streamed.size() > 1000000) {
      EXPECT_GT(pieces, 1) << c.name;
    }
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
  // Servers that promise more than they send and then hang up or reset the
  // connection. Once the status and the headers are in, a failing read ends the
  // body: the answer keeps its status and what came before (possibly nothing).
  // Some clients take a hang-up or a bad chunk for the end of the body and fail
  // only on a reset; the answer is the same. What is sent goes out in one write
  // on an idle connection, so it leaves before the reset does, and a client reads
  // the bytes that arrived before it learns of the reset.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name, sent;
    bool reset;  // instead of the hang-up
    int status;
    std::string body;
  } cases[] = {
      {"10 of 100 bytes, hang-up", head + "0123456789", false, 200, "0123456789"},
      {"none of 100 bytes, hang-up", head, false, 200, ""},
      {"10 of 100 bytes, reset", head + "0123456789", true, 200, "0123456789"},
      {"none of 100 bytes, reset", head, true, 200, ""},
      {"an error status, none of its 100 bytes, reset",
       "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\n", true, 503, ""},
      {"chunked, cut after a chunk", chunked + "a\r\n0123456789\r\n", false, 200, "0123456789"},
      {"chunked, cut before the first chunk", chunked, false, 200, ""},
      {"chunked, reset before the first chunk", chunked, true, 200, ""},
      {"chunked, a bad chunk after a good one", chunked + "a\r\n0123456789\r\nzz\r\n", false, 200,
       "0123456789"},
      {"chunked, a bad first chunk", chunked + "zz\r\n", false, 200, ""},
  };
  for (const auto& c : cases) {
    RawServer server([&c](tcp::socket& sock) { answerThenEnd(sock, c.sent, c.reset); });
    WebRequest req;
    req.url = "http://" + server.address() + "/";
    req.timeout = 10s;
    auto answer = web_.post(req);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
    EXPECT_EQ(answer->body, c.body) << c.name;
  }
}

TEST_F(WebPortTest, ABodyEndedBeforeItsAnnouncedEndIsAFailedRead) {
  // The bytes a caller counted on may all be there and still be cut short: an
  // update of 10 bytes whose server announced 20. A body read whole, or read up
  // to maxBody, is no failure. A chunked body cut short is left out: Wine takes
  // it for the body's end, even after a reset.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name, sent;
    bool reset;  // instead of the hang-up
    size_t maxBody;
    bool readFailed;
  } cases[] = {
      {"10 of 20 bytes, hang-up", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n0123456789", false,
       11, true},
      {"10 of 20 bytes, reset", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n0123456789", true, 11,
       true},
      {"none of 20 bytes, hang-up", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n", false, 11,
       true},
      {"an error status cut short", "HTTP/1.1 404 Not Found\r\nContent-Length: 20\r\n\r\n0123",
       false, 11, true},
      {"all 10 bytes, hang-up", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", false,
       11, false},
      {"no length, ended by the hang-up", "HTTP/1.1 200 OK\r\n\r\n0123456789", false, 11, false},
      {"chunked, whole", chunked + "a\r\n0123456789\r\n0\r\n\r\n", false, 11, false},
      {"cut short past maxBody", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n0123456789", false,
       10, false},
  };
  for (const auto& c : cases) {
    RawServer server([&c](tcp::socket& sock) { answerThenEnd(sock, c.sent, c.reset); });
    WebRequest req;
    req.url = "http://" + server.address() + "/";
    req.timeout = 10s;
    req.get = true;
    req.maxBody = c.maxBody;
    auto answer = web_.post(req);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->readFailed, c.readFailed) << c.name;
  }
  auto whole = web_.post(to("/big?n=100"));
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->readFailed);
}

TEST_F(WebPortTest, ARequestGoesOutOnceWhenItsKeptAliveConnectionCloses) {
  // The first request is answered on a kept-alive connection; the second is
  // read over it and the connection closed without an answer, as a website does
  // that drops an idle connection just as a request arrives. The website may
  // have acted on it, so the client must not send it again by itself; a later
  // request opens a fresh connection.
  std::atomic<int> requests{0};
  RawServer server([&requests](tcp::socket& sock) {
    for (;;) {
      asio::streambuf in;
      boost::system::error_code ec;
      asio::read_until(sock, in, "\r\n\r\n", ec);
      if (ec) return;
      const int n = ++requests;
      if (n == 2) {
        sock.close(ec);
        return;
      }
      // After the first, the answer ends the connection, so that no client
      // keeps this server waiting for a request that never comes.
      const std::string out = n == 1 ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
                                     : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                                       "Connection: close\r\n\r\nok";
      asio::write(sock, asio::buffer(out), ec);
      if (ec || n > 1) return;
    }
  });
  auto post = [&] {
    WebRequest req;
    req.url = "http://" + server.address() + "/api/pc/command_response.php";
    req.timeout = 10s;
    return web_.post(req);
  };
  auto first = post();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "ok");
  EXPECT_EQ(post(), std::nullopt);
  EXPECT_EQ(requests, 2);
  auto third = post();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->body, "ok");
  EXPECT_EQ(requests, 3);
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

TEST_F(WebPortTest, ProxyVariablesChooseTheWay) {
  // The proxy named by the variable of the URL's scheme, unless NO_PROXY names
  // the host; this machine's own addresses never go through one. Hosts under
  // .invalid cannot be reached but through the proxy.
  RecordingProxy proxy;
  asio::io_context io;
  tcp::acceptor closed(io);  // bound, never listening: connections are refused
  closed.open(tcp::v4());
  closed.bind({asio::ip::address_v4::loopback(), 0});
  const std::string via = proxy.address();
  const std::string dead = "127.0.0.1:" + std::to_string(closed.local_endpoint().port());
  const std::string direct = otherHost_->address();  // 127.0.0.2, served directly
  const std::string site = "http://voskari.invalid:8080/api/pc/heartbeat.php";
  const std::string tls = "https://voskari.invalid:8443/api/pc/heartbeat.php";
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::string url;
    std::string proxySaw;             // the request line; "" when the proxy was not asked
    std::optional<std::string> body;  // the answer's, "(no answer)"; nullopt: not checked
    bool strayAllowed = false;        // the direct server may see the request
  } cases[] = {
      {"HTTP_PROXY, with its scheme",
       {{"HTTP_PROXY", "http://" + via}},
       site,
       "POST " + site + " HTTP/1.1",
       "proxied"},
      {"http_proxy, without scheme",
       {{"http_proxy", via}},
       site,
       "POST " + site + " HTTP/1.1",
       "proxied"},
      {"HTTP_PROXY before http_proxy",
       {{"HTTP_PROXY", via}, {"http_proxy", dead}},
       site,
       "POST " + site + " HTTP/1.1",
       "proxied"},
      {"HTTPS_PROXY tunnels https",
       {{"HTTPS_PROXY", via}},
       tls,
       "CONNECT voskari.invalid:8443 HTTP/1.1",
       {}},
      {"https_proxy",
       {{"https_proxy", "http://" + via + "/"}},
       tls,
       "CONNECT voskari.invalid:8443 HTTP/1.1",
       {}},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", via}}, tls, "", {}},
      {"HTTPS_PROXY is not for http",
       {{"HTTPS_PROXY", via}},
       "http://" + direct + "/echo",
       "",
       "elsewhere",
       true},
      {"another address goes through the proxy",
       {{"HTTP_PROXY", via}},
       "http://" + direct + "/echo",
       "POST http://" + direct + "/echo HTTP/1.1",
       "proxied"},
      {"NO_PROXY names the address",
       {{"HTTP_PROXY", via}, {"NO_PROXY", "127.0.0.2"}},
       "http://" + direct + "/echo",
       "",
       "elsewhere",
       true},
      {"no_proxy, * for every host",
       {{"HTTP_PROXY", via}, {"no_proxy", "*"}},
       "http://" + direct + "/echo",
       "",
       "elsewhere",
       true},
      {"NO_PROXY names a domain above the host",
       {{"HTTP_PROXY", via}, {"NO_PROXY", "example.org, .INVALID"}},
       site,
       "",
       {}},
      {"NO_PROXY's name only ends in the same letters",
       {{"HTTP_PROXY", via}, {"NO_PROXY", "valid"}},
       site,
       "POST " + site + " HTTP/1.1",
       "proxied"},
      {"loopback is never sent through a proxy",
       {{"HTTP_PROXY", via}},
       "http://" + server_->address() + "/echo",
       "",
       "echoed"},
      {"a proxy that refuses connections is no way around it",
       {{"HTTP_PROXY", dead}},
       "http://" + direct + "/echo",
       "",
       "(no answer)"},
  };
  for (const auto& c : cases) {
    proxy.clear();
    stray_->clear();
    env_.vars.clear();
    for (const auto& [name, value] : c.vars) env_.vars[name] = value;
    WebRequest req;
    req.url = c.url;
    req.timeout = 10s;
    auto answer = web_.post(req);
    auto lines = proxy.lines();
    if (c.proxySaw.empty()) {
      EXPECT_TRUE(lines.empty()) << c.name << ": the proxy was sent " << lines[0];
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.proxySaw}) << c.name;
    }
    if (c.body) {
      EXPECT_EQ(answer ? answer->body : "(no answer)", *c.body) << c.name;
    }
    if (!c.strayAllowed) {
      EXPECT_TRUE(stray_->all().empty()) << c.name << ": sent round the proxy";
    }
  }
}

}  // namespace
}  // namespace vsk
