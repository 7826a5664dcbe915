// The yardstick for the local server's throughput: the least Boost.Beast server
// that keeps connections alive, on as many I/O threads as the local server has,
// answering every request with the same JSON body: the bytes of the file named
// on the command line (an answer of the local server's, so that both send as
// much), or a short one. Prints "listening PORT".
#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket sock, const std::string& body) : stream_(std::move(sock)), body_(body) {}
  void read() {
    req_ = {};
    http::async_read(stream_, buf_, req_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (!ec) self->answer();
                     });
  }

 private:
  void answer() {
    res_ = {};
    res_.version(req_.version());
    res_.result(http::status::ok);
    res_.set(http::field::content_type, "application/json");
    res_.keep_alive(req_.keep_alive());
    res_.body() = body_;
    res_.prepare_payload();
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec && self->res_.keep_alive()) self->read();
    });
  }

  beast::tcp_stream stream_;
  const std::string& body_;
  beast::flat_buffer buf_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
};

void accept(tcp::acceptor& acceptor, asio::io_context& io, const std::string& body) {
  acceptor.async_accept(asio::make_strand(io), [&](beast::error_code ec, tcp::socket sock) {
    if (!ec) std::make_shared<Session>(std::move(sock), body)->read();
    accept(acceptor, io, body);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string body = R"({"ok":true,"hello":"world"})";
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "beast_hello: cannot read %s\n", argv[1]);
      return 2;
    }
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  constexpr int kThreads = 2;  // as the local server's I/O threads
  asio::io_context io(kThreads);
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::printf("listening %u\n", acceptor.local_endpoint().port());
  std::fflush(stdout);
  accept(acceptor, io, body);
  std::vector<std::thread> threads;
  for (int i = 1; i < kThreads; ++i) threads.emplace_back([&] { io.run(); });
  io.run();
}
