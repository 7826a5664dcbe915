// The server's own limits over real sockets on loopback: clients that never
// finish a request, the cap on connections, the bounded threads, running out of
// descriptors, and stopping. Limits are set short here, so each test sees them
// pass in a fraction of a second; the assertions are on what happens to the
// connections, not on how long it took.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/http_server.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// A raw client socket, so that a test can send any bytes at any pace and see
// when the server hangs up.
class Client {
 public:
  explicit Client(const std::string& address) {
    auto colon = address.rfind(':');
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &sa.sin_addr);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(Client&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        connected_(other.connected_),
        hungUp_(other.hungUp_),
        received_(std::move(other.received_)) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client& operator=(Client&&) = delete;

  bool connected() const { return connected_; }
  const std::string& received() const { return received_; }

  // False when the server no longer takes the bytes.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Takes what arrives until the server hangs up (true) or `wait` has passed.
  bool hungUpWithin(Ms wait) {
    return readUntil(wait, [] { return false; });
  }

  // Takes what arrives until `text` is among it, the server hangs up or `wait`
  // has passed; true when the text came.
  bool receivedWithin(std::string_view text, Ms wait) {
    readUntil(wait, [&] { return received_.find(text) != std::string::npos; });
    return received_.find(text) != std::string::npos;
  }

 private:
  template <class Done>
  bool readUntil(Ms wait, Done done) {
    auto deadline = SteadyClock::now() + wait;
    while (!hungUp_ && !done()) {
      auto left = std::chrono::duration_cast<Ms>(deadline - SteadyClock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        hungUp_ = true;
        break;
      }
      received_.append(buf, static_cast<size_t>(n));
    }
    return hungUp_;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool hungUp_ = false;
  std::string received_;
};

// Handlers that wait until the test lets them go, counting how many wait at
// once; and the requests whose headers the router's screen has seen.
struct Held {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, most = 0, finished = 0;
  int screened = 0;
  bool open = false;

  void screen() {
    std::lock_guard lock(mu);
    ++screened;
    cv.notify_all();
  }
  int screenedNow() {
    std::lock_guard lock(mu);
    return screened;
  }

  void hold() {
    std::unique_lock lock(mu);
    ++running;
    most = std::max(most, running);
    cv.notify_all();
    cv.wait_for(lock, 10s, [&] { return open; });
    --running;
    ++finished;
    cv.notify_all();
  }
  bool waitFor(Ms limit, auto pred) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, pred);
  }
  void release() {
    {
      std::lock_guard lock(mu);
      open = true;
    }
    cv.notify_all();
  }
};

constexpr auto kLimit = 300ms;        // every server time limit in these tests
constexpr auto kSlowHandler = 700ms;  // longer than each of them
constexpr auto kGuard = 5s;           // what a test waits at most for a thing to happen

HttpServerSettings quick() {
  HttpServerSettings s;
  s.headerTime = s.idleTime = s.bodyIdle = kLimit;
  s.bodyTime = 2s;
  s.sendIdle = 2s;
  s.acceptBackoff = 10ms;
  s.handlerThreads = 2;
  return s;
}

std::unique_ptr<HttpServer> serve(const HttpServerSettings& settings,
                                  std::shared_ptr<Held> held = std::make_shared<Held>()) {
  auto server = HttpServer::listen("127.0.0.1", 0, kMaxKeptBody, settings);
  EXPECT_TRUE(server) << server.error().text;
  if (!server) return nullptr;
  Router router;
  // The page's own requests carry t=page; /refuse is a route no one may use.
  router.screen([held](const HttpRequest& head, HttpResponse& res) {
    held->screen();
    if (head.path() == "/refuse") {
      res.setStatus(403);
      res.body() = "refused";
      return Admission::refused;
    }
    return head.queryParam("t") == "page" ? Admission::vouched : Admission::admitted;
  });
  router.route("/ok", [](const HttpRequest& req, HttpResponse& res) {
    res.body() = "ok " + std::to_string(req.body().size());
  });
  router.route("/slow", [](const HttpRequest&, HttpResponse& res) {
    std::this_thread::sleep_for(kSlowHandler);
    res.body() = "slow";
  });
  router.route("/block", [held](const HttpRequest&, HttpResponse& res) {
    held->hold();
    res.body() = "done";
  });
  // Answered where it was read, unless asked to wait for the pool.
  router.route(
      "/memory", [](const HttpRequest&, HttpResponse& res) { res.body() = "memory"; },
      [](const HttpRequest& req) { return req.queryParam("pool") != "1"; });
  for (std::string name : {"first", "second", "third"}) {
    router.route("/" + name, [name](const HttpRequest&, HttpResponse& res) {
      if (name == "first") std::this_thread::sleep_for(100ms);
      res.body() = name;
    });
  }
  (*server)->start(std::move(router));
  return std::move(*server);
}

std::string get(const std::string& address, const std::string& path) {
  Client c(address);
  c.send("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  c.hungUpWithin(kGuard);
  return c.received();
}

size_t answers(const std::string& received) {
  size_t count = 0;
  for (size_t pos = 0; (pos = received.find("HTTP/1.1 ", pos)) != std::string::npos; ++pos) ++count;
  return count;
}

std::vector<std::string> byteByByte(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

// A connection that does not send a request in good time, or sends one the
// server cannot read, is hung up on; the server goes on serving others. Some
// rows are slow but within every limit, and are served.
TEST(HttpServerLimitsTest, SlowAndUnreadableClientsAreHungUpOn) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces = {};  // sent one after another, `gap` apart
    Ms gap{0};
    std::string answer = "";  // what the reply begins with; "" for no reply
    int idleAfter = 0;        // idle connections opened after this one
    HttpServerSettings settings = quick();
  };
  HttpServerSettings capped = quick();
  capped.maxConnections = 4;
  capped.idleTime = capped.headerTime = 60s;  // only the cap closes anything here
  HttpServerSettings bodyTimeOnly = quick();
  bodyTimeOnly.bodyIdle = 60s;
  bodyTimeOnly.bodyTime = kLimit;
  const std::string post = "POST /ok HTTP/1.1\r\nHost: x\r\n";
  const std::string smuggled = "GET /ok HTTP/1.1\r\nHost: x\r\n\r\n";
  const Case cases[] = {
      {"a new connection that sends nothing", {}},
      {"a kept-alive connection that goes quiet",
       {"GET /ok HTTP/1.1\r\nHost: x\r\n\r\n"},
       0ms,
       "HTTP/1.1 200"},
      {"headers sent a byte at a time",
       byteByByte("GET /ok HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(400, 'a')), 20ms},
      {"a body that stops half-way", {post + "Content-Length: 100\r\n\r\n0123456789"}},
      {"a body that keeps trickling in past the body's time",
       [&] {
         auto pieces = byteByByte(std::string(200, 'b'));
         pieces.insert(pieces.begin(), post + "Content-Length: 200\r\n\r\n");
         return pieces;
       }(),
       30ms, "", 0, bodyTimeOnly},
      {"a refused request is answered on its header, its body never read",
       {"POST /refuse HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"},
       0ms,
       "HTTP/1.1 403"},
      {"idle connections beyond the cap", {}, 0ms, "", 6, capped},
      {"gzip transfer coding",
       {post + "Transfer-Encoding: gzip\r\n\r\n" + smuggled},
       0ms,
       "HTTP/1.1 501"},
      {"gzip under chunked",
       {post + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + smuggled},
       0ms,
       "HTTP/1.1 501"},
      {"chunked not last",
       {post + "Transfer-Encoding: chunked, gzip\r\n\r\n" + smuggled},
       0ms,
       "HTTP/1.1 501"},
      {"two transfer coding fields",
       {post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled},
       0ms,
       "HTTP/1.1 501"},
      {"gzip with a length",
       {post + "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc"},
       0ms,
       "HTTP/1.1 501"},
      // Within the limits: served.
      {"a body that trickles in, each byte within the silence allowed",
       [&] {
         auto pieces = byteByByte("0123456789");
         pieces.insert(pieces.begin(), post + "Content-Length: 10\r\nConnection: close\r\n\r\n");
         return pieces;
       }(),
       30ms, "HTTP/1.1 200"},
      {"a handler slower than every limit",
       {"GET /slow HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
       0ms,
       "HTTP/1.1 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = serve(c.settings);
    ASSERT_TRUE(server);
    const std::string addr = server->address();
    Client client(addr);
    ASSERT_TRUE(client.connected());
    for (const auto& piece : c.pieces) {
      if (client.hungUpWithin(0ms) || !client.send(piece)) break;
      std::this_thread::sleep_for(c.gap);
    }
    std::vector<Client> idle;
    for (int i = 0; i < c.idleAfter; ++i) idle.emplace_back(addr);

    EXPECT_TRUE(client.hungUpWithin(kGuard)) << "the server still holds the connection";
    const std::string& heard = client.received();
    if (c.answer.empty()) {
      EXPECT_EQ(heard, "");
    } else {
      EXPECT_TRUE(heard.starts_with(c.answer)) << heard;
      EXPECT_EQ(answers(heard), 1u) << heard;
    }
    // Others are still served.
    EXPECT_TRUE(get(addr, "/ok").starts_with("HTTP/1.1 200"));
  }
}

TEST(HttpServerLimitsTest, AtTheCapTheConnectionsIdleLongestGoFirst) {
  HttpServerSettings s = quick();
  s.maxConnections = 8;
  s.idleTime = s.headerTime = 60s;
  auto held = std::make_shared<Held>();
  auto server = serve(s, held);
  ASSERT_TRUE(server);
  const std::string addr = server->address();
  std::vector<Client> idle;
  for (int i = 0; i < 20; ++i) idle.emplace_back(addr);
  // The page's own request is served: it makes the 21st connection, so 13 of
  // the 20 idle ones have gone, the oldest first.
  EXPECT_TRUE(get(addr, "/ok").starts_with("HTTP/1.1 200"));
  for (int i = 0; i < 13; ++i) EXPECT_TRUE(idle[i].hungUpWithin(kGuard)) << "connection " << i;
  for (int i = 13; i < 20; ++i) EXPECT_FALSE(idle[i].hungUpWithin(0ms)) << "connection " << i;
  // A connection whose request is under way is not closed to make room, even
  // when it is the oldest.
  Client busy(addr);
  ASSERT_TRUE(busy.send("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(busy.receivedWithin("ok 0", kGuard));
  ASSERT_TRUE(busy.send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(held->waitFor(kGuard, [&] { return held->running == 1; }));
  std::vector<Client> more;
  for (int i = 0; i < 8; ++i) more.emplace_back(addr);
  EXPECT_TRUE(get(addr, "/ok").starts_with("HTTP/1.1 200"));
  for (int i = 13; i < 20; ++i) EXPECT_TRUE(idle[i].hungUpWithin(kGuard)) << "connection " << i;
  held->release();
  EXPECT_TRUE(busy.receivedWithin("done", kGuard)) << busy.received();
}

// Callers that send a body a byte at a time hold no slot the page needs: at the
// cap the ones that have shown nothing go first, however busy sending they are,
// and the page's own connections stay. Each dripper is let in only once the
// screen has seen its header, so it is sending its body when the next comes.
TEST(HttpServerLimitsTest, DrippingBodiesCannotCrowdOutThePage) {
  HttpServerSettings s = quick();
  s.maxConnections = 8;
  s.idleTime = s.headerTime = s.bodyIdle = s.bodyTime = 60s;  // only the cap closes anything
  auto held = std::make_shared<Held>();
  auto server = serve(s, held);
  ASSERT_TRUE(server);
  const std::string addr = server->address();
  std::vector<Client> drippers;
  auto drip = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const int seen = held->screenedNow();
      drippers.emplace_back(addr);
      ASSERT_TRUE(
          drippers.back().send("POST /ok HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nx"));
      ASSERT_TRUE(held->waitFor(kGuard, [&] { return held->screened > seen; }))
          << "dripper " << drippers.size() << " was turned away";
    }
  };
  ASSERT_NO_FATAL_FAILURE(drip(20));
  // Each beyond the cap closed the oldest.
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(drippers[i].hungUpWithin(kGuard)) << "dripper " << i;
  for (int i = 12; i < 20; ++i) EXPECT_FALSE(drippers[i].hungUpWithin(0ms)) << "dripper " << i;

  // The page's kept-alive connection, and one of its requests still sending its
  // body, outlast any number of drippers that come after them.
  Client kept(addr);
  ASSERT_TRUE(kept.send("GET /ok?t=page HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(kept.receivedWithin("ok 0", kGuard));
  Client sending(addr);
  const int seen = held->screenedNow();
  ASSERT_TRUE(sending.send("POST /ok?t=page HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nabc"));
  ASSERT_TRUE(held->waitFor(kGuard, [&] { return held->screened > seen; }));
  ASSERT_NO_FATAL_FAILURE(drip(20));
  EXPECT_FALSE(kept.hungUpWithin(0ms));
  ASSERT_TRUE(kept.send("GET /memory?t=page HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(kept.receivedWithin("memory", kGuard)) << kept.received();
  ASSERT_TRUE(sending.send("def"));
  EXPECT_TRUE(sending.receivedWithin("ok 6", kGuard)) << sending.received();
  // A new page request is served too, at the cost of the oldest dripper.
  EXPECT_TRUE(get(addr, "/ok?t=page").starts_with("HTTP/1.1 200"));
}

TEST(HttpServerLimitsTest, HandlersRunOnABoundedPoolWithoutStallingTheSockets) {
  HttpServerSettings s = quick();
  s.handlerThreads = 3;
  auto held = std::make_shared<Held>();
  auto server = serve(s, held);
  ASSERT_TRUE(server);
  const std::string addr = server->address();

  std::vector<std::string> replies(6);
  std::vector<std::thread> clients;
  for (auto& reply : replies) clients.emplace_back([&] { reply = get(addr, "/block"); });
  EXPECT_TRUE(held->waitFor(kGuard, [&] { return held->running >= 3; }));
  // The other three wait their turn.
  EXPECT_FALSE(held->waitFor(100ms, [&] { return held->running > 3; }));
  // The sockets are still served meanwhile: what needs no handler is answered,
  // and a connection that sends nothing is closed in time.
  EXPECT_TRUE(get(addr, "/x\r\n\r\n").starts_with("HTTP/1.1 400"));
  Client quiet(addr);
  EXPECT_TRUE(quiet.hungUpWithin(kGuard));
  // A route that answers from memory needs no pool thread; the same route sent
  // to the pool waits its turn.
  EXPECT_TRUE(get(addr, "/memory").ends_with("\r\n\r\nmemory"));
  Client pooled(addr);
  pooled.send("GET /memory?pool=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_FALSE(pooled.hungUpWithin(100ms));

  held->release();
  EXPECT_TRUE(pooled.hungUpWithin(kGuard));
  EXPECT_TRUE(pooled.received().ends_with("\r\n\r\nmemory")) << pooled.received();
  for (auto& t : clients) t.join();
  for (const auto& reply : replies) EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  EXPECT_EQ(held->most, 3);
  EXPECT_EQ(held->finished, 6);
}

int threadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(HttpServerLimitsTest, IdleConnectionsCostNoThreads) {
  HttpServerSettings s;  // the defaults, with the cap out of the way
  s.maxConnections = 1000;
  auto server = serve(s);
  ASSERT_TRUE(server);
  const std::string addr = server->address();
  ASSERT_TRUE(get(addr, "/ok").starts_with("HTTP/1.1 200"));
  int before = threadCount();
  std::vector<Client> idle;
  for (int i = 0; i < 200; ++i) idle.emplace_back(addr);
  // Connections are accepted in order: once a later one is answered, the server
  // has taken them all.
  ASSERT_TRUE(get(addr, "/ok").starts_with("HTTP/1.1 200"));
  EXPECT_LE(threadCount() - before, 2);
  for (int i = 0; i < 200; i += 50) EXPECT_FALSE(idle[i].hungUpWithin(0ms));
}

TEST(HttpServerLimitsTest, PipelinedRequestsAreAnsweredInOrder) {
  auto server = serve(quick());
  ASSERT_TRUE(server);
  Client c(server->address());
  c.send(
      "GET /first HTTP/1.1\r\nHost: x\r\n\r\nGET /second HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /third HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(c.hungUpWithin(kGuard));
  auto first = c.received().find("first"), second = c.received().find("second"),
       third = c.received().find("third");
  ASSERT_NE(third, std::string::npos) << c.received();
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(answers(c.received()), 3u);
}

TEST(HttpServerLimitsTest, StoppingEndsConnectionsAndHandlersFinishAfterwards) {
  HttpServerSettings s = quick();
  s.idleTime = s.headerTime = 60s;
  auto held = std::make_shared<Held>();
  auto server = serve(s, held);
  ASSERT_TRUE(server);
  const std::string addr = server->address();
  Client kept(addr);
  ASSERT_TRUE(kept.send("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(kept.receivedWithin("ok 0", kGuard));
  Client busy(addr);
  ASSERT_TRUE(busy.send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(held->waitFor(kGuard, [&] { return held->running == 1; }));

  server.reset();
  EXPECT_TRUE(kept.hungUpWithin(kGuard));
  EXPECT_TRUE(busy.hungUpWithin(kGuard));
  EXPECT_FALSE(Client(addr).connected());
  // The handler still running finishes with the server gone.
  held->release();
  EXPECT_TRUE(held->waitFor(kGuard, [&] { return held->finished == 1; }));
  EXPECT_EQ(busy.received(), "");
}

// The child of the descriptor test: serves with few descriptors to spare and
// reports its CPU time over the window that the parent marks. Never returns
// to the tests.
[[noreturn]] void serveShortOfDescriptors(int up, int down) {
  // Descriptors are numbered from the lowest free one up and the limit bounds
  // the number, so the limit is set where just `spare` numbers are left free.
  constexpr int spare = 24;
  std::vector<int> inUse;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    inUse.push_back(std::stoi(e.path().filename().string()));
  std::sort(inUse.begin(), inUse.end());
  int limit = 0;
  for (int free = 0; free < spare; ++limit) {
    if (!std::binary_search(inUse.begin(), inUse.end(), limit)) ++free;
  }
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = static_cast<rlim_t>(limit);
  if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(2);

  HttpServerSettings s = quick();
  s.maxConnections = 1000;  // descriptors run out long before the cap
  s.idleTime = s.headerTime = 60s;
  auto server = HttpServer::listen("127.0.0.1", 0, kMaxKeptBody, s);
  if (!server) _exit(3);
  Router router;
  router.route("/ok", [](const HttpRequest&, HttpResponse& res) { res.body() = "ok"; });
  (*server)->start(std::move(router));
  std::string line = (*server)->address() + "\n";
  if (write(up, line.data(), line.size()) < 0) _exit(4);

  auto cpu = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
  };
  char mark;
  if (read(down, &mark, 1) != 1) _exit(5);
  int64_t from = cpu();
  if (read(down, &mark, 1) != 1) _exit(5);
  line = std::to_string(cpu() - from);
  // The rest of the program can still open a few files at once.
  int files[4];
  bool opened = true;
  for (int& f : files) opened = (f = open("/dev/null", O_RDONLY)) >= 0 && opened;
  for (int f : files) {
    if (f >= 0) close(f);
  }
  line += opened ? " files\n" : " no files\n";
  if (write(up, line.data(), line.size()) < 0) _exit(4);
  while (read(down, &mark, 1) > 0) {
  }
  _exit(0);
}

std::string readLine(int fd) {
  std::string line;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, static_cast<int>(kGuard.count() * 1000)) > 0 && read(fd, &c, 1) == 1 &&
         c != '\n')
    line += c;
  return line;
}

TEST(HttpServerLimitsTest, RunningOutOfDescriptorsIsNoBusyLoop) {
  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(up[0]);
    close(down[1]);
    serveShortOfDescriptors(up[1], down[0]);
  }
  close(up[1]);
  close(down[0]);
  const std::string addr = readLine(up[0]);
  ASSERT_TRUE(addr.starts_with("127.0.0.1:")) << addr;

  // Far more idle connections than the child has descriptors.
  std::vector<Client> idle;
  for (int i = 0; i < 60; ++i) idle.emplace_back(addr);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(write(down[1], "a", 1), 1);
  constexpr auto window = 400ms;
  std::this_thread::sleep_for(window);
  ASSERT_EQ(write(down[1], "b", 1), 1);
  const std::string report = readLine(up[0]);
  ASSERT_FALSE(report.empty());
  // An idle server uses next to nothing; a spinning accept loop most of a core.
  EXPECT_LT(std::stoll(report), window.count() / 4) << "ms of CPU over " << window.count() << " ms";
  // The server left descriptors to the rest of the program.
  EXPECT_TRUE(report.ends_with(" files")) << report;

  // A request behind them all is still served: idle connections make room.
  EXPECT_TRUE(get(addr, "/ok").starts_with("HTTP/1.1 200"));

  close(down[1]);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(20ms);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(up[0]);
}

}  // namespace
}  // namespace vsk
