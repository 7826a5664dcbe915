#include "local/http_server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "base/text.h"

namespace vsk {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr size_t kHeaderLimit = 64 * 1024;

void sendPlain(tcp::socket& sock, http::status status, const std::string& text) {
  http::response<http::string_body> res{status, 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::connection, "close");
  res.body() = text;
  res.prepare_payload();
  beast::error_code ec;
  http::write(sock, res, ec);
}

// Reads one request; the body is kept up to keptBody bytes and the rest is
// read and dropped, so any body size gets its normal answer.
bool readRequest(tcp::socket& sock, beast::flat_buffer& buf, size_t keptBody, HttpRequest& out,
                 bool& keepAlive) {
  http::request_parser<http::buffer_body> parser;
  parser.header_limit(kHeaderLimit);
  parser.body_limit(boost::none);
  beast::error_code ec;
  http::read_header(sock, buf, parser, ec);
  if (ec) {
    if (ec == http::error::header_limit) {
      sendPlain(sock, http::status::request_header_fields_too_large, "request headers too large\n");
    } else if (ec != http::error::end_of_stream && ec != asio::error::eof &&
               ec != asio::error::connection_reset) {
      sendPlain(sock, http::status::bad_request, "bad request\n");
    }
    return false;
  }
  char chunk[16 * 1024];
  while (!parser.is_done()) {
    parser.get().body().data = chunk;
    parser.get().body().size = sizeof chunk;
    http::read(sock, buf, parser, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      if (ec != asio::error::eof && ec != asio::error::connection_reset)
        sendPlain(sock, http::status::bad_request, "bad request\n");
      return false;
    }
    size_t got = sizeof chunk - parser.get().body().size;
    size_t room = keptBody - std::min(keptBody, out.body.size());
    out.body.append(chunk, std::min(got, room));
    if (got > room) out.bodyCut = true;
  }

  const auto& msg = parser.get();
  out.method = std::string(msg.method_string());
  std::string_view target(msg.target().data(), msg.target().size());
  auto q = target.find('?');
  out.path = urlDecode(target.substr(0, q), false);
  out.query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
  for (const auto& f : msg) {
    auto name = toLowerAscii(std::string_view(f.name_string().data(), f.name_string().size()));
    // A repeated header keeps its first value, as the access check reads it.
    out.headers.emplace(name, std::string(f.value().data(), f.value().size()));
  }
  keepAlive = msg.keep_alive();
  return true;
}

void serveConnection(tcp::socket& sock, const Router& router, size_t keptBody) {
  beast::flat_buffer buf;
  for (;;) {
    HttpRequest req;
    bool keepAlive = false;
    if (!readRequest(sock, buf, keptBody, req, keepAlive)) break;
    HttpResponse res;
    router.dispatch(req, res);
    if (res.closeWithoutAnswer) break;

    http::response<http::string_body> out{static_cast<http::status>(res.status), 11};
    for (const auto& [name, value] : res.headers) out.set(name, value);
    out.body() = std::move(res.body);
    out.keep_alive(keepAlive);
    out.prepare_payload();
    beast::error_code ec;
    http::write(sock, out, ec);
    if (ec || !keepAlive) break;
  }
  beast::error_code ec;
  sock.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace

struct HttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::shared_ptr<const Router> router;
  std::atomic<bool> stopping{false};
  size_t keptBody = kMaxKeptBody;
  bool started = false;
  std::promise<void> acceptEnded;

  // Open connections, so that stopping the server also ends kept-alive ones.
  std::mutex connMu;
  std::set<tcp::socket*> conns;
};

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  if (!impl_->started) return;
  // A blocked accept does not notice a closed socket everywhere, so the accept
  // thread is woken by one last connection; once it has ended, the listener closes.
  impl_->stopping = true;
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  if (!ec) {
    asio::io_context io;
    tcp::socket wake(io);
    wake.connect(ep, ec);
    if (!ec) impl_->acceptEnded.get_future().wait_for(std::chrono::seconds(5));
  }
  impl_->acceptor.close(ec);
  std::lock_guard lock(impl_->connMu);
  for (auto* sock : impl_->conns) sock->shutdown(tcp::socket::shutdown_both, ec);
}

Result<std::unique_ptr<HttpServer>> HttpServer::listen(const std::string& host, unsigned short port,
                                                       size_t keptBody) {
  auto impl = std::make_shared<Impl>();
  impl->keptBody = keptBody;
  beast::error_code ec;
  auto addr = asio::ip::make_address(host, ec);
  if (ec) return fail(ec.message());
  tcp::endpoint ep{addr, port};
  impl->acceptor.open(ep.protocol(), ec);
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen tcp " + host + ":" + std::to_string(port) + ": " + ec.message());
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::string HttpServer::address() const {
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

void HttpServer::start(Router router) {
  impl_->router = std::make_shared<const Router>(std::move(router));
  impl_->started = true;
  // Threads are never joined: each holds the server's insides for as long as it runs.
  std::thread([impl = impl_] {
    for (;;) {
      beast::error_code ec;
      tcp::socket sock(impl->io);
      impl->acceptor.accept(sock, ec);
      if (impl->stopping) {
        impl->acceptEnded.set_value();
        return;
      }
      if (ec) continue;
      try {
        // The socket must go before the io_context it was made on: members of a
        // struct are destroyed in reverse order, a lambda's captures in no set one.
        struct Conn {
          std::shared_ptr<Impl> impl;
          tcp::socket s;
        };
        std::thread([c = Conn{impl, std::move(sock)}]() mutable {
          auto& [impl, s] = c;
          {
            std::lock_guard lock(impl->connMu);
            if (impl->stopping) return;
            impl->conns.insert(&s);
          }
          serveConnection(s, *impl->router, impl->keptBody);
          std::lock_guard lock(impl->connMu);
          impl->conns.erase(&s);
        }).detach();
      } catch (const std::system_error&) {
        // No thread to be had: this connection is dropped, the server goes on.
      }
    }
  }).detach();
}

}  // namespace vsk
