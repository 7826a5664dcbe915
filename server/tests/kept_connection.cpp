/*
 * Drives one persistent connection, plain or TLS, in separate steps for writing, reading and
 * checking for its end. The constructor connects and, for https, layers tls_ over the same sock_;
 * onStream then hands each step the stream in use. Requests carry no Connection header, so
 * HTTP/1.1 keeps the connection open between them.
 */
#include "server/tests/kept_connection.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <boost/beast/http.hpp>
#include <thread>

#include "server/tests/exchange.h"

namespace vsk::server::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

KeptConnection::KeptConnection(const std::string& base, const std::string& trusted)
    : sock_(io_), ctx_(ssl::context::tls_client) {
  auto hostPort = base.substr(base.find("://") + 3);
  auto colon = hostPort.rfind(':');
  beast::error_code ec;
  sock_.connect({asio::ip::make_address(hostPort.substr(0, colon)),
                 static_cast<unsigned short>(std::stoi(hostPort.substr(colon + 1)))},
                ec);
  if (!ec && base.starts_with("https:")) {
    ctx_.load_verify_file(trusted, ec);
    tls_ = std::make_unique<ssl::stream<tcp::socket&>>(sock_, ctx_);
    tls_->set_verify_mode(ssl::verify_peer);
    // A certificate that failed to load leaves ec set, which skips the handshake and reports the
    // failure below.
    if (!ec) tls_->handshake(ssl::stream_base::client, ec);
  }
  if (ec) ADD_FAILURE() << "cannot connect to " << base << ": " << ec.message();
}

KeptConnection::~KeptConnection() = default;

template <class Step>
void KeptConnection::onStream(const Step& step) {
  if (tls_) {
    step(*tls_);
  } else {
    step(sock_);
  }
}

void KeptConnection::request(const std::string& method, const std::string& target,
                             const std::string& body) {
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "x");
  req.body() = body;
  req.prepare_payload();
  beast::error_code ec;
  onStream([&](auto& stream) { http::write(stream, req, ec); });
  ASSERT_FALSE(ec) << ec.message();
  // SIOCOUTQ gives the bytes the peer has not yet acknowledged; starting at 1 makes the loop ask
  // at least once.
  for (int unsent = 1; unsent > 0;) {
    ASSERT_EQ(ioctl(sock_.native_handle(), SIOCOUTQ, &unsent), 0);
    if (unsent > 0) std::this_thread::yield();
  }
}

Reply KeptConnection::answer() {
  beast::error_code ec;
  http::response<http::string_body> res;
  // A read may take in bytes past this answer; buf_ keeps them for the next call.
  onStream([&](auto& stream) { http::read(stream, buf_, res, ec); });
  if (ec) return {};
  return replyOf(res);
}

bool KeptConnection::closedByServer() {
  char byte;
  beast::error_code ec;
  // Blocks until a byte arrives or the connection ends; an arriving byte is consumed and gives
  // false.
  onStream([&](auto& stream) { stream.read_some(asio::buffer(&byte, 1), ec); });
  // Over TLS the server closes without close_notify, as for any connection it
  // ends.
  return ec == asio::error::eof || ec == ssl::error::stream_truncated;
}

}  // namespace vsk::server::test
