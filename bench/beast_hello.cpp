// The yardstick for the local server's throughput: the least Boost.Beast server
// that keeps connections alive, on as many I/O threads as the local server has,
// answering every request with a short JSON body. Prints "listening PORT".
// Given a file with a whole HTTP answer (status line, headers and body, as
// voskari_bench_agents saves one), it answers every request with those bytes
// instead: the yardstick for voskari-server's own answers.
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

using Reply = http::response<http::string_body>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket sock, const Reply* given) : stream_(std::move(sock)), given_(given) {}
  void read() {
    req_ = {};
    http::async_read(stream_, buf_, req_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (!ec) self->answer();
                     });
  }

 private:
  void answer() {
    if (given_) {
      res_ = *given_;
      res_.keep_alive(req_.keep_alive());
      return write();
    }
    res_ = {};
    res_.version(req_.version());
    res_.result(http::status::ok);
    res_.set(http::field::content_type, "application/json");
    res_.keep_alive(req_.keep_alive());
    res_.body() = R"({"ok":true,"hello":"world"})";
    res_.prepare_payload();
    write();
  }

  void write() {
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec && self->res_.keep_alive()) self->read();
    });
  }

  beast::tcp_stream stream_;
  const Reply* given_;
  beast::flat_buffer buf_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
};

void accept(tcp::acceptor& acceptor, asio::io_context& io, const Reply* given) {
  acceptor.async_accept(asio::make_strand(io), [&, given](beast::error_code ec, tcp::socket sock) {
    if (!ec) std::make_shared<Session>(std::move(sock), given)->read();
    accept(acceptor, io, given);
  });
}

// The answer in the file, parsed once.
std::optional<Reply> readReply(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  beast::error_code ec;
  parser.put(asio::buffer(bytes), ec);
  if (ec || !parser.is_done()) return std::nullopt;
  return parser.release();
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Reply> given;
  if (argc > 1 && !(given = readReply(argv[1]))) {
    std::fprintf(stderr, "beast_hello: %s holds no whole HTTP answer\n", argv[1]);
    return 2;
  }
  constexpr int kThreads = 2;  // as the local server's I/O threads
  asio::io_context io(kThreads);
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::printf("listening %u\n", acceptor.local_endpoint().port());
  std::fflush(stdout);
  accept(acceptor, io, given ? &*given : nullptr);
  std::vector<std::thread> threads;
  for (int i = 1; i < kThreads; ++i) threads.emplace_back([&] { io.run(); });
  io.run();
}
