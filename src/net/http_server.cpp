// The server's insides: the accept loop, the connection registry behind the
// cap, and one connection's turn from reading a request to writing its answer.
// Everything on a socket runs on the I/O threads, each connection on a strand of
// its own; route handlers run on the handler pool, except those that answer at
// once from memory.
#include "net/http_server.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "net/handler_pool.h"

#if VSK_TLS
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <boost/asio/ssl/stream.hpp>

#include "net/tls_context.h"
#endif

namespace vsk {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr size_t kHeaderLimit = 64 * 1024;
constexpr size_t kBodyChunk = 16 * 1024;
constexpr size_t kFirstRead = 4 * 1024;
// After an answer that ends the connection, what the client still sends is read
// and dropped for up to this long, so that closing does not reset the
// connection under an answer the client has not read yet.
constexpr auto kLinger = 1000ms;
// How long the destructor waits for the I/O threads to close everything.
constexpr auto kStopWait = 5s;
// Once accepting has failed for want of descriptors, connections are held this
// many below the number open at that moment, so that the rest of the program
// (its website client, the state file) can still open what it needs.
constexpr size_t kSpareDescriptors = 8;
// A learnt limit never goes below what the page needs for its own requests.
constexpr size_t kLeastLearntCap = 8;

// The I/O threads mark themselves, so that a server destroyed from one of its
// own threads does not wait for that thread.
thread_local const void* tlServing = nullptr;

bool descriptorShortage(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system;
}

// A request the parser refused, which gets a 400 (as against a client that went
// away or ran out of time, which gets nothing).
bool malformed(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message &&
         ec != http::error::need_buffer;
}

// True when the request names any transfer coding but "chunked" alone. The
// parser reads a body only for a final "chunked"; under any other coding the
// body would be taken for the next request, and no other coding is understood.
template <class Fields>
bool unknownTransferCoding(const Fields& msg) {
  std::vector<std::string> codings;
  bool named = false;
  for (const auto& f : msg) {
    if (f.name() != http::field::transfer_encoding) continue;
    named = true;
    std::string_view value(f.value().data(), f.value().size());
    while (!value.empty()) {
      auto comma = value.find(',');
      std::string coding = trim(value.substr(0, comma));
      if (!coding.empty()) codings.push_back(std::move(coding));
      value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
  }
  return named && !(codings.size() == 1 && equalsIgnoreCase(codings[0], "chunked"));
}

// Counts down once per close that the destructor asked for.
class Latch {
 public:
  explicit Latch(size_t count) : count_(count) {}
  void countDown() {
    std::lock_guard lock(mu_);
    if (count_ > 0 && --count_ == 0) cv_.notify_all();
  }
  void waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [&] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t count_;
};

class Conn;

// What the listener, the connections and the threads share; it lives until the
// last of them lets go.
struct ServerCore : std::enable_shared_from_this<ServerCore> {
  ServerCore(size_t kept, const HttpServerSettings& s)
      : io(std::max(s.ioThreads, 1)), keptBody(kept), settings(s) {
    settings.ioThreads = std::max(settings.ioThreads, 1);
    settings.handlerThreads = std::max(settings.handlerThreads, 1);
    settings.maxConnections = std::max<size_t>(settings.maxConnections, 1);
  }

  void accept();
  void onAccept(beast::error_code ec, tcp::socket sock);
  void stop(bool wait);
  void drain(std::chrono::milliseconds grace);

  // The registry of open connections, locked once per connection (accepted,
  // ended) and when the cap picks one to close; each connection's own turns
  // between waiting, receiving and busy take no lock (see Conn::moveTo).
  bool admit(const std::shared_ptr<Conn>& conn, uint64_t id);
  void forget(uint64_t id);
  void makeRoomForDescriptors();
  std::shared_ptr<Conn> takeForRoomLocked();

  // Declared first, so destroyed last: sockets and timers go before it.
  asio::io_context io;
  tcp::acceptor acceptor{asio::make_strand(io)};
  asio::steady_timer acceptPause{acceptor.get_executor()};
  std::string address;
  size_t keptBody;
  HttpServerSettings settings;
  std::shared_ptr<const Router> router;
  std::unique_ptr<HandlerPool> handlers;
  // Keeps the I/O threads running until stop() has posted every close: without
  // it they could run out of work, and end, between the listener closing and a
  // connection that had just ended by itself being told to close.
  asio::executor_work_guard<asio::io_context::executor_type> running{io.get_executor()};
  std::atomic<bool> stopping{false};
  // Stopping gently: no new connections, idle ones closed, requests under way
  // answered; stop() follows.
  std::atomic<bool> draining{false};
  bool started = false;
  uint64_t nextId = 1;  // on the acceptor's strand only

  std::mutex mu;
  std::unordered_map<uint64_t, std::weak_ptr<Conn>> conns;
  // Told when a connection ends while draining.
  std::condition_variable connEnded;
  // The I/O threads still running, for the end of a gentle stop.
  std::mutex threadsMu;
  std::condition_variable threadsEnded;
  int threadsRunning = 0;
  // Orders the connections by their last answer: the smallest `since` has
  // waited longest.
  std::atomic<uint64_t> nextSince{0};
  // The cap that running out of descriptors has shown; none until then.
  size_t learntCap = SIZE_MAX;
};

// What the registry and the stop see of a connection; the steps themselves are
// in ConnOn, one for each kind of stream (plain TCP, and TLS where built in).
class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(std::shared_ptr<ServerCore> core, uint64_t id) : core_(std::move(core)), id_(id) {}
  virtual ~Conn() = default;

  uint64_t id() const { return id_; }

  // A connection is "waiting" while no request of its own is under way (before
  // its first byte, and its headers), "receiving" while the body of a request
  // comes in, and "busy" while the request is handled and answered. Waiting or
  // receiving, it may be taken by the registry, to be closed to make room. The
  // turns race only with that taking, so each is one exchange, not a lock.
  // False: taken, or stopping.
  bool moveTo(int next) {
    int now = state_.load();
    do {
      if (now == kTaken) return false;
    } while (!state_.compare_exchange_weak(now, next));
    return true;
  }
  bool startWaiting() {
    // A connection waits from when it was accepted or its last answer went out.
    if (state_.load() == kBusy)
      since_.store(core_->nextSince.fetch_add(1, std::memory_order_relaxed),
                   std::memory_order_relaxed);
    return moveTo(kWaiting);
  }
  // Under the registry's lock: how readily the connection may be closed to make
  // room (the smaller the sooner; rank, then since), or false when it may not.
  // A vouched connection goes only when idle, and after every other.
  bool roomRank(int& state, int& rank, uint64_t& since) const {
    state = state_.load();
    const bool vouched = vouched_.load(std::memory_order_relaxed);
    if (state != kWaiting && state != kReceiving) return false;
    if (vouched && state == kReceiving) return false;
    rank = vouched ? 1 : 0;
    since = since_.load(std::memory_order_relaxed);
    return true;
  }
  // Under the registry's lock: takes the connection if it is still as ranked.
  bool take(int state) { return state_.compare_exchange_strong(state, kTaken); }
  void markTaken() { state_.store(kTaken); }
  void setSince(uint64_t since) { since_.store(since, std::memory_order_relaxed); }

  virtual void start() = 0;
  // Closes from any thread; a step under way ends with an error and the
  // connection finishes.
  virtual void closeSoon() = 0;
  virtual void closeSoon(std::shared_ptr<Latch> latch) = 0;
  // From any thread, once the server is stopping gently: an idle connection
  // closes, unless a request has already reached it; one with a request under
  // way answers it and then closes.
  virtual void drainSoon() = 0;
  // For a connection that was never started (turned away at the cap).
  virtual void drop() = 0;

 protected:
  enum : int { kWaiting, kReceiving, kBusy, kTaken };
  std::shared_ptr<ServerCore> core_;
  const uint64_t id_;
  // A request on it was vouched for by the screen; it stays so.
  std::atomic<bool> vouched_{false};

 private:
  std::atomic<int> state_{kWaiting};
  std::atomic<uint64_t> since_{0};
};

// One connection: reads a request, has the handler pool answer it, writes the
// answer, and goes round again while the client keeps the connection alive.
// Every step runs on the connection's strand; the request and the reply are
// handed to the pool and back, never touched by both at once. The stream is a
// tcp::socket, or a TLS stream over one.
template <class Stream>
class ConnOn final : public Conn {
  using Deadline = std::chrono::steady_clock::time_point;
  static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

 public:
  // `keep`: what the stream needs alive as long as it lives (its TLS context).
  ConnOn(std::shared_ptr<ServerCore> core, Stream stream, uint64_t id,
         std::shared_ptr<const void> keep = {})
      : Conn(std::move(core), id),
        keep_(std::move(keep)),
        stream_(std::move(stream)),
        strand_(stream_.get_executor()),
        timer_(strand_) {
    beast::error_code ec;
    auto remote = socket().remote_endpoint(ec);
    if (!ec) peer_ = remote.address().to_string();
  }

  void start() override {
    asio::post(strand_, [self = self()] {
#if VSK_TLS
      if constexpr (kTls) {
        self->handshake();
        return;
      }
#endif
      self->nextRequest();
    });
  }

  void closeSoon() override {
    asio::post(strand_, [self = self()] { self->closeNow(); });
  }
  void closeSoon(std::shared_ptr<Latch> latch) override {
    asio::post(strand_, [self = self(), latch] {
      self->closeNow();
      latch->countDown();
    });
  }

  void drainSoon() override {
    asio::post(strand_, [self = self()] {
      // Only the wait for a request's first byte is cut short; its handler
      // finds out whether a request came after all.
      if (self->awaiting_ && !self->done_) {
        beast::error_code ec;
        self->socket().cancel(ec);
      }
    });
  }

  void drop() override {
    beast::error_code ec;
    socket().close(ec);
  }

 private:
  std::shared_ptr<ConnOn> self() {
    return std::static_pointer_cast<ConnOn>(shared_from_this());
  }
  tcp::socket& socket() {
    return beast::get_lowest_layer(stream_);
  }

#if VSK_TLS
  // The handshake is held to the time for a request's header: a client that
  // opens TLS and never finishes it holds a connection no longer than one that
  // drips a header.
  void handshake() {
    if (done_) return;
    if (closed_ || core_->stopping) return finish();
    expireAfter(core_->settings.headerTime);
    awaiting_ = !core_->draining;
    stream_.async_handshake(asio::ssl::stream_base::server, [self = self()](beast::error_code ec) {
      self->awaiting_ = false;
      if (self->cutShortByStop(ec)) return self->handshake();
      if (ec) return self->finish();
      self->nextRequest();
    });
  }
#endif

  void nextRequest() {
    if (done_) return;
    if (closed_ || core_->stopping || !startWaiting()) return finish();
    req_ = HttpRequest{};
    res_ = HttpResponse{};
    route_ = nullptr;
    parser_.reset();
    if (buf_.size() > 0) return readHeader();  // pipelined: already here
    if (core_->draining && !requestOnItsWay()) return finish();
    expireAfter(core_->settings.idleTime);
    awaitRequest();
  }

  void awaitRequest() {
    // Once the server is stopping, a request already here is still read, but
    // the wait is not cut short again.
    awaiting_ = !core_->draining;
    stream_.async_read_some(buf_.prepare(kFirstRead),
                            [self = self()](beast::error_code ec, size_t n) {
                              self->awaiting_ = false;
                              if (self->cutShortByStop(ec)) return self->awaitRequest();
                              if (ec) return self->finish();
                              self->buf_.commit(n);
                              self->readHeader();
                            });
  }

  // True when the stop cancelled the wait for a request that had in fact
  // reached the connection already: it is read and answered.
  bool cutShortByStop(const beast::error_code& ec) {
    return ec == asio::error::operation_aborted && core_->draining && !closed_ && !done_ &&
           !core_->stopping && requestOnItsWay();
  }

  // Bytes have arrived that nothing has read yet.
  bool requestOnItsWay() {
    beast::error_code ec;
    if (socket().available(ec) > 0 && !ec) return true;
#if VSK_TLS
    if constexpr (kTls) {
      // Received, but still inside the TLS layer: a record not yet decrypted,
      // or decrypted and not yet read.
      SSL* ssl = stream_.native_handle();
      return SSL_pending(ssl) > 0 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0;
    }
#endif
    return false;
  }

  void readHeader() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);
    // The header nearly always comes whole with the first read: parsed here, it
    // costs no other trip through the I/O queue and no timer of its own.
    beast::error_code ec;
    buf_.consume(parser_->put(buf_.data(), ec));
    if (ec != http::error::need_more) return onHeader(ec);
    expireAfter(core_->settings.headerTime);
    http::async_read_header(stream_, buf_, *parser_,
                            [self = self()](beast::error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec == http::error::header_limit)
      return answerAndClose(http::status::request_header_fields_too_large,
                            "request headers too large\n");
    if (ec)
      return malformed(ec) ? answerAndClose(http::status::bad_request, "bad request\n") : finish();
    const auto& msg = parser_->get();
    if (unknownTransferCoding(msg))
      return answerAndClose(http::status::not_implemented, "transfer encoding not supported\n");
    keepAlive_ = msg.keep_alive();
    const bool whole = parser_->is_done();
    if (whole) {
      // The parsed header moves into the request as it is: no field is copied.
      req_ = HttpRequest(HttpRequest::Message(std::move(parser_->get().base())), false, id_);
      parser_.reset();
    } else {
      // A copy: the parser still reads the body into a message of its own.
      req_ = HttpRequest(HttpRequest::Message(parser_->get().base()), false, id_);
    }
    req_.setPeer(peer_);
    // Decided before any of the body is read, so that a caller who may not be
    // served cannot hold the connection by sending a body slowly.
    switch (core_->router->screenHeader(req_, res_)) {
      case Admission::refused:
        return refuse(whole);
      case Admission::vouched:
        vouched_.store(true, std::memory_order_relaxed);
        break;
      case Admission::admitted:
        break;
    }
    if (!moveTo(whole ? kBusy : kReceiving)) return finish();
    if (whole) return dispatch();
    body_.clear();
    bodyCut_ = false;
    bodyEnd_ = Deadline::clock::now() + core_->settings.bodyTime;
    readBody();
  }

  // The body is kept up to keptBody bytes and the rest is read and dropped, so
  // any body size gets its normal answer.
  void readBody() {
    if (!chunk_) chunk_ = std::make_unique<char[]>(kBodyChunk);
    parser_->get().body().data = chunk_.get();
    parser_->get().body().size = kBodyChunk;
    expireAt(std::min(Deadline::clock::now() + core_->settings.bodyIdle, bodyEnd_));
    http::async_read_some(stream_, buf_, *parser_,
                          [self = self()](beast::error_code ec, size_t) { self->onBody(ec); });
  }

  void onBody(beast::error_code ec) {
    if (ec == http::error::need_buffer) ec = {};
    if (ec)
      return malformed(ec) ? answerAndClose(http::status::bad_request, "bad request\n") : finish();
    size_t got = kBodyChunk - parser_->get().body().size;
    size_t room = core_->keptBody - std::min(core_->keptBody, body_.size());
    body_.append(chunk_.get(), std::min(got, room));
    if (got > room) bodyCut_ = true;
    if (!parser_->is_done()) return readBody();
    chunk_.reset();
    parser_.reset();
    req_.setBody(std::move(body_), bodyCut_);
    if (!moveTo(kBusy)) return finish();
    dispatch();
  }

  // The screen's reply goes out as it stands. A body that was announced is
  // never read, so the connection ends after the reply.
  void refuse(bool whole) {
    if (!whole) {
      closing_ = true;
      keepAlive_ = false;
    }
    if (!moveTo(kBusy)) return finish();
    onHandled();
  }

  // A handler that only reads memory answers here on the I/O thread; any other
  // runs on the pool for as long as it takes. The pending job
  // counts as work of the I/O context, so the I/O threads are there to take its
  // answer even when the server is being stopped meanwhile.
  void dispatch() {
    deadline_ = Deadline::max();  // a handler takes as long as it takes
    route_ = core_->router->find(req_.path());
    if (Router::answersAtOnce(route_, req_)) {
      runHandler();
      return onHandled();
    }
    auto work = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(
        core_->io.get_executor());
    core_->handlers->post([self = self(), work] {
      self->runHandler();
      asio::post(self->strand_, [self] { self->onHandled(); });
      work->reset();
    });
  }

  void runHandler() {
    if (core_->stopping) {
      res_.closeWithoutAnswer();
      return;
    }
    try {
      core_->router->dispatch(route_, req_, res_);
    } catch (...) {
      // A handler must not throw; should one, the client still hears of it.
      res_ = HttpResponse{};
      res_.setStatus(500);
      res_.setHeader("Content-Type", "text/plain; charset=utf-8");
      res_.body() = "internal error\n";
      keepAlive_ = false;
    }
  }

  void onHandled() {
    if (done_) return;
    if (closed_ || core_->stopping || res_.hangsUp()) return finish();
    // The handler wrote Beast's reply itself: it goes out as it is.
    // Once the server is stopping, this answer is the connection's last.
    if (core_->draining) keepAlive_ = false;
    auto& reply = res_.message();
    reply.keep_alive(keepAlive_);
    reply.prepare_payload();
    send();
  }

  void answerAndClose(http::status status, const char* text) {
    closing_ = true;
    keepAlive_ = false;
    if (!moveTo(kBusy)) return finish();
    res_ = HttpResponse{};
    auto& reply = res_.message();
    reply.result(status);
    reply.set(http::field::content_type, "text/plain; charset=utf-8");
    reply.set(http::field::connection, "close");
    reply.body() = text;
    reply.prepare_payload();
    send();
  }

  void send() {
    writer_.emplace(res_.message());
    writeSome();
  }

  void writeSome() {
    expireAfter(core_->settings.sendIdle);
    http::async_write_some(stream_, *writer_,
                           [self = self()](beast::error_code ec, size_t) { self->onWrite(ec); });
  }

  void onWrite(beast::error_code ec) {
    if (ec) return finish();
    if (!writer_->is_done()) return writeSome();
    writer_.reset();
    if (closing_ || !keepAlive_) return linger();
    nextRequest();
  }

  void linger() {
    expireAfter(std::chrono::duration_cast<std::chrono::milliseconds>(kLinger));
    if constexpr (kTls) {
      // close_notify, then the client's own: what it still sends meanwhile is
      // read and dropped by the shutdown.
      stream_.async_shutdown([self = self()](beast::error_code) { self->finish(); });
    } else {
      beast::error_code ec;
      socket().shutdown(tcp::socket::shutdown_send, ec);
      if (ec) return finish();
      drain();
    }
  }

  void drain() {
    socket().async_read_some(asio::buffer(drained_), [self = self()](beast::error_code ec, size_t) {
      if (ec) return self->finish();
      self->drain();
    });
  }

  // The step about to start (a read or a write) must end by `limit` from now,
  // or the connection closes under it. The deadline moves with every step, but
  // the timer is set again only when the deadline comes before it; otherwise it
  // fires at its old time, finds the deadline moved on and waits again. So a
  // request costs no timer operation, which setting a timer per step would.
  void expireAfter(std::chrono::milliseconds limit) {
    expireAt(Deadline::clock::now() + limit);
  }
  void expireAt(Deadline deadline) {
    deadline_ = deadline;
    if (deadline_ < timerAt_) setTimer();
  }

  void setTimer() {
    timerAt_ = deadline_;
    timer_.expires_at(timerAt_);  // a wait under way ends as cancelled
    timer_.async_wait(
        [self = self(), turn = ++timerTurn_](beast::error_code) { self->onTimer(turn); });
  }

  void onTimer(uint64_t turn) {
    if (turn != timerTurn_ || done_) return;  // replaced by an earlier time, or over
    timerAt_ = Deadline::max();
    if (deadline_ == Deadline::max()) return;  // a handler is running: no limit
    if (Deadline::clock::now() < deadline_) return setTimer();
    closeNow();  // the step under way ends with an error and the connection finishes
  }

  void closeNow() {
    closed_ = true;
    beast::error_code ec;
    socket().shutdown(tcp::socket::shutdown_both, ec);
    socket().close(ec);
    deadline_ = Deadline::max();
    timer_.cancel();
  }

  void finish() {
    if (done_) return;
    done_ = true;
    core_->forget(id_);
    closeNow();
  }

  std::shared_ptr<const void> keep_;
  Stream stream_;
  const asio::any_io_executor strand_;
  // One timer per connection, set far less often than its deadline moves: see
  // expireAfter().
  asio::steady_timer timer_;
  Deadline deadline_ = Deadline::max();  // none while a handler runs
  Deadline timerAt_ = Deadline::max();   // when the timer fires; max: not set
  Deadline bodyEnd_ = Deadline::max();   // the whole body must be in by then
  uint64_t timerTurn_ = 0;               // tells the timer's latest wait from ones it replaced
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  std::unique_ptr<char[]> chunk_;
  std::string body_;      // the body as it arrives, up to keptBody
  bool bodyCut_ = false;  // more came than was kept
  HttpRequest req_;
  std::string peer_;
  const Router::Route* route_ = nullptr;  // nullptr: the fallback
  HttpResponse res_;
  bool keepAlive_ = false;
  std::optional<http::response_serializer<http::string_body>> writer_;
  bool closing_ = false;  // the answer on its way ends the connection
  bool closed_ = false;   // closed from outside: by the cap or by stopping
  bool done_ = false;
  // Waiting for the first byte of a request (or the TLS handshake) in a way
  // that a gentle stop may cut short.
  bool awaiting_ = false;
  char drained_[512];
};

void ServerCore::accept() {
  acceptor.async_accept(asio::make_strand(io),
                        [self = shared_from_this()](beast::error_code ec, tcp::socket sock) {
                          self->onAccept(ec, std::move(sock));
                        });
}

void ServerCore::onAccept(beast::error_code ec, tcp::socket sock) {
  if (stopping || draining || ec == asio::error::operation_aborted) return;
  if (ec == asio::error::connection_aborted) return accept();  // that client gave up
  if (ec) {
    // Accepting again at once would fail again at once: pause first, and when
    // descriptors ran out, close the connections idle the longest, down to a
    // cap that leaves a few descriptors spare from now on.
    if (descriptorShortage(ec)) makeRoomForDescriptors();
    acceptPause.expires_after(settings.acceptBackoff);
    acceptPause.async_wait([self = shared_from_this()](beast::error_code waitEc) {
      if (!waitEc && !self->stopping) self->accept();
    });
    return;
  }
  if (settings.onAccepted) settings.onAccepted();
  uint64_t id = nextId++;
  std::shared_ptr<Conn> conn;
#if VSK_TLS
  if (settings.tls) {
    auto tls = settings.tls->current();
    asio::ssl::stream<tcp::socket> stream(std::move(sock), tls->context());
    conn = std::make_shared<ConnOn<asio::ssl::stream<tcp::socket>>>(
        shared_from_this(), std::move(stream), id, std::move(tls));
  }
#endif
  if (!conn) conn = std::make_shared<ConnOn<tcp::socket>>(shared_from_this(), std::move(sock), id);
  if (admit(conn, id)) {
    conn->start();
  } else {
    conn->drop();
  }
  accept();
}

bool ServerCore::admit(const std::shared_ptr<Conn>& conn, uint64_t id) {
  std::shared_ptr<Conn> victim;
  {
    std::lock_guard lock(mu);
    if (stopping || draining) return false;
    if (conns.size() >= std::min(settings.maxConnections, learntCap)) {
      victim = takeForRoomLocked();
      if (!victim) return false;  // every open connection is busy with a request
    }
    conn->setSince(nextSince.fetch_add(1, std::memory_order_relaxed));
    conns[id] = conn;
  }
  if (victim) victim->closeSoon();
  return true;
}

void ServerCore::forget(uint64_t id) {
  std::lock_guard lock(mu);
  conns.erase(id);
  if (draining && conns.empty()) connEnded.notify_all();
}

void ServerCore::makeRoomForDescriptors() {
  std::vector<std::shared_ptr<Conn>> victims;
  {
    std::lock_guard lock(mu);
    size_t open = conns.size();
    learntCap =
        std::min(learntCap, std::max(kLeastLearntCap, open - std::min(open, kSpareDescriptors)));
    // At least one goes, to free a descriptor for the connection waiting.
    while (victims.empty() || conns.size() > learntCap) {
      auto victim = takeForRoomLocked();
      if (!victim) break;
      victims.push_back(std::move(victim));
    }
  }
  for (auto& victim : victims) victim->closeSoon();
}

std::shared_ptr<Conn> ServerCore::takeForRoomLocked() {
  for (;;) {
    std::shared_ptr<Conn> first;
    int firstState = 0, firstRank = 0;
    uint64_t firstSince = 0;
    for (auto it = conns.begin(); it != conns.end();) {
      auto conn = it->second.lock();
      if (!conn) {
        it = conns.erase(it);  // ended; its forget() is on the way
        continue;
      }
      int state = 0, rank = 0;
      uint64_t since = 0;
      if (conn->roomRank(state, rank, since) &&
          (!first || std::pair(rank, since) < std::pair(firstRank, firstSince))) {
        first = std::move(conn);
        firstState = state;
        firstRank = rank;
        firstSince = since;
      }
      ++it;
    }
    if (!first) return nullptr;
    // It may have moved on since it was looked at; then look again.
    if (!first->take(firstState)) continue;
    conns.erase(first->id());
    return first;
  }
}

void ServerCore::stop(bool wait) {
  std::vector<std::shared_ptr<Conn>> open;
  {
    std::lock_guard lock(mu);
    if (stopping) return;
    stopping = true;
    for (auto& [id, entry] : conns) {
      if (auto conn = entry.lock()) {
        conn->markTaken();
        open.push_back(std::move(conn));
      }
    }
    conns.clear();
  }
  auto latch = std::make_shared<Latch>(open.size() + 1);
  asio::post(acceptor.get_executor(), [self = shared_from_this(), latch] {
    beast::error_code ec;
    self->acceptor.close(ec);
    self->acceptPause.cancel();
    latch->countDown();
  });
  for (auto& conn : open) conn->closeSoon(latch);
  // Everything to close is posted now; from here the I/O threads run only until
  // it and whatever handler is still running have ended.
  running.reset();
  if (wait) latch->waitFor(kStopWait);
}

void ServerCore::drain(std::chrono::milliseconds grace) {
  std::vector<std::shared_ptr<Conn>> open;
  {
    std::lock_guard lock(mu);
    if (stopping || draining) return;
    draining = true;
    for (auto& [id, entry] : conns) {
      if (auto conn = entry.lock()) open.push_back(std::move(conn));
    }
  }
  asio::post(acceptor.get_executor(), [self = shared_from_this()] {
    beast::error_code ec;
    self->acceptor.close(ec);
    self->acceptPause.cancel();
  });
  for (auto& conn : open) conn->drainSoon();
  open.clear();
  // A server's own thread cannot wait for the connections it would serve.
  if (tlServing == this) return;
  std::unique_lock lock(mu);
  connEnded.wait_for(lock, grace, [&] {
    std::erase_if(conns, [](const auto& entry) { return entry.second.expired(); });
    return conns.empty();
  });
}

}  // namespace

struct HttpServer::Impl : ServerCore {
  using ServerCore::ServerCore;
};

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  // Not started: no thread holds the insides, and they close with this object.
  const ServerCore* core = impl_.get();
  const bool wait = tlServing != core;
  if (!impl_->started) return;
  impl_->stop(wait);
  // After a gentle stop the I/O threads are let finish too, so that nothing
  // of theirs is still running when the program ends right after.
  if (wait && impl_->draining) {
    std::unique_lock lock(impl_->threadsMu);
    impl_->threadsEnded.wait_for(lock, kStopWait, [&] { return impl_->threadsRunning == 0; });
  }
}

Result<std::unique_ptr<HttpServer>> HttpServer::listen(const std::string& host, unsigned short port,
                                                       size_t keptBody,
                                                       const HttpServerSettings& settings) {
  auto impl = std::make_shared<Impl>(keptBody, settings);
  beast::error_code ec;
  auto addr = asio::ip::make_address(host, ec);
  if (ec) return fail(ec.message());
  tcp::endpoint ep{addr, port};
  impl->acceptor.open(ep.protocol(), ec);
#ifndef _WIN32
  // After a crash the old connections linger in TIME_WAIT on the port for a
  // minute; without this a server restarted at once could not listen there.
  // (On Windows the same option would let another program take the port.)
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message());
  auto bound = impl->acceptor.local_endpoint(ec);
  if (ec) return fail("listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message());
  // An IPv6 address is bracketed so that the port stays readable in a URL.
  auto hostText = bound.address().to_string();
  if (bound.address().is_v6()) hostText = "[" + hostText + "]";
  impl->address = hostText + ":" + std::to_string(bound.port());
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

void HttpServer::stop(std::chrono::milliseconds grace) {
  if (impl_->started) impl_->drain(grace);
}

std::string HttpServer::address() const {
  return impl_->address;
}

void HttpServer::start(Router router) {
  if (impl_->started) return;
  impl_->router = std::make_shared<const Router>(std::move(router));
  impl_->handlers = std::make_unique<HandlerPool>(impl_->settings.handlerThreads);
  impl_->started = true;
  impl_->accept();
  // The threads are never joined: each holds the server's insides while it runs,
  // and runs until the listener and every connection have closed.
  for (int i = 0; i < impl_->settings.ioThreads; ++i) {
    try {
      {
        std::lock_guard lock(impl_->threadsMu);
        ++impl_->threadsRunning;
      }
      std::thread([core = std::shared_ptr<ServerCore>(impl_)] {
        tlServing = core.get();
        for (;;) {
          try {
            core->io.run();
            break;
          } catch (...) {
            // A step that threw has ended; the others go on.
          }
        }
#if VSK_TLS
        // What OpenSSL keeps for this thread (its random generators) goes now,
        // not at the thread's exit, which may come after the program's.
        OPENSSL_thread_stop();
#endif
        std::lock_guard lock(core->threadsMu);
        if (--core->threadsRunning == 0) core->threadsEnded.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      break;  // fewer threads than asked still serve
    }
  }
}

}  // namespace vsk
