// Stopping voskari-server with SIGTERM: the requests under way still get their
// answers, idle connections close at once, and then the program ends.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/tests/program.h"
#include "server/tests/scratch.h"
#include "server/tests/server_fixture.h"
#include "server/tests/tls_client.h"

namespace vsk::server::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// One kept-alive HTTP or HTTPS connection driven by hand, so that a test
// knows when its request has reached the server.
class Connection {
 public:
  // `trusted`: the certificate of an https `base`.
  explicit Connection(const std::string& base, const std::string& trusted = "") : sock_(io_) {
    auto hostPort = base.substr(base.find("://") + 3);
    auto colon = hostPort.rfind(':');
    sock_.connect({asio::ip::make_address(hostPort.substr(0, colon)),
                   static_cast<unsigned short>(std::stoi(hostPort.substr(colon + 1)))});
    if (base.starts_with("https:")) {
      ctx_.load_verify_file(trusted);
      tls_ = std::make_unique<ssl::stream<tcp::socket&>>(sock_, ctx_);
      tls_->set_verify_mode(ssl::verify_peer);
      tls_->handshake(ssl::stream_base::client);
    }
  }

  // Sends a request and returns once the server's side has every byte of it
  // (nothing left unacknowledged on loopback).
  void request(const std::string& method, const std::string& target, const std::string& body) {
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "x");
    req.body() = body;
    req.prepare_payload();
    onStream([&](auto& stream) { http::write(stream, req); });
    for (int unsent = 1; unsent > 0;) {
      ASSERT_EQ(ioctl(sock_.native_handle(), SIOCOUTQ, &unsent), 0);
      if (unsent > 0) std::this_thread::yield();
    }
  }

  // The answer; status 0 when the connection ends without one.
  Reply answer() {
    beast::error_code ec;
    http::response<http::string_body> res;
    onStream([&](auto& stream) { http::read(stream, buf_, res, ec); });
    if (ec) return {};
    Reply out;
    out.status = res.result_int();
    out.body = res.body();
    for (const auto& f : res) out.headers.emplace_back(f.name_string(), f.value());
    return out;
  }

  // True once the server has closed the connection.
  bool closedByServer() {
    char byte;
    beast::error_code ec;
    onStream([&](auto& stream) { stream.read_some(asio::buffer(&byte, 1), ec); });
    // Over TLS the server closes without close_notify, as for any connection
    // it ends.
    return ec == asio::error::eof || ec == ssl::error::stream_truncated;
  }

 private:
  void onStream(const auto& step) {
    if (tls_) {
      step(*tls_);
    } else {
      step(sock_);
    }
  }

  asio::io_context io_;
  tcp::socket sock_;
  ssl::context ctx_{ssl::context::tls_client};
  std::unique_ptr<ssl::stream<tcp::socket&>> tls_;
  beast::flat_buffer buf_;
};

class StopTest : public ::testing::TestWithParam<bool> {};

TEST_P(StopTest, SigtermAnswersRequestsUnderWayAndClosesIdleConnections) {
  const bool tls = GetParam();
  ScratchDir dir;
  std::vector<std::string> args{"--dev"};
  CertificateFiles cert;
  if (tls) {
    cert = makeCertificate(dir.path(), "site");
    args.insert(args.end(), {"--tls-cert", cert.cert, "--tls-key", cert.key});
  }
  Program p(args);
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  // Connection kept alive after one answer, idle when the stop comes.
  Connection idle(site, cert.cert);
  idle.request("GET", "/control/devices", "");
  ASSERT_EQ(idle.answer().status, 200);

  {
    Connection control(site, cert.cert);
    control.request("POST", "/control/fault",
                    R"({"endpoint":"heartbeat.php","mode":"slow","delay_ms":3000})");
    ASSERT_EQ(control.answer().status, 200);
  }
  // The held request goes on a connection the server has surely accepted (it
  // answered on it): one still in the system's queue of new connections is
  // refused by the stop, as by any server that stops listening.
  Connection held(site, cert.cert);
  held.request("GET", "/control/devices", "");
  ASSERT_EQ(held.answer().status, 200);
  held.request("POST", "/api/pc/heartbeat.php", "{}");
  auto answered = std::async(std::launch::async, [&] { return held.answer(); });
  p.signal(SIGTERM);

  EXPECT_TRUE(idle.closedByServer());
  EXPECT_NE(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the idle connection was closed only after the held request was answered";
  auto r = answered.get();
  // The call itself has no token: its usual answer, after the delay.
  EXPECT_EQ(refusal(Reply{r.status, "", r.body, {}}), "401 invalid_token") << r.body;
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_EQ(p.exitCode(), 0) << p.errors();
}

INSTANTIATE_TEST_SUITE_P(Transport, StopTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Https" : "Http"; });

}  // namespace
}  // namespace vsk::server::test
