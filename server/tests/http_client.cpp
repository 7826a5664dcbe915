/*
 * Sends one HTTP request over a fresh plain TCP socket and returns the parsed answer. callPc
 * builds on send, and send calls sendFrom with an empty source address, so sendFrom alone opens
 * the socket before handing it to exchange. A failed bind or connect gives a default Reply, whose
 * status is 0.
 */
#include "server/tests/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "base/text.h"
#include "server/tests/exchange.h"

namespace vsk::server::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string Reply::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equalsIgnoreCase(n, name)) return v;
  }
  return "";
}

Json Reply::json() const {
  return Json::parse(body, nullptr, false);
}

Reply send(const std::string& base, const std::string& method, const std::string& target,
           const std::string& body, const Headers& headers) {
  return sendFrom("", base, method, target, body, headers);
}

Reply callPc(const std::string& base, const std::string& endpoint, const Json& body,
             const std::string& token) {
  Headers h{{"Content-Type", "application/json"}};
  if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
  return send(base, "POST", "/api/pc/" + endpoint, dumpJSON(body), h);
}

Reply sendFrom(const std::string& from, const std::string& base, const std::string& method,
               const std::string& target, const std::string& body, const Headers& headers) {
  auto hostPort = base.substr(base.find("://") + 3);
  auto colon = hostPort.rfind(':');
  beast::error_code ec;
  asio::io_context io;
  tcp::socket sock(io);
  if (!from.empty()) {
    auto source = asio::ip::make_address(from, ec);
    if (ec) return {};
    sock.open(source.is_v4() ? tcp::v4() : tcp::v6(), ec);
    // Port 0 lets the system pick a free one. Binding has to come before connect, which would
    // otherwise choose the source address itself.
    if (!ec) sock.bind({source, 0}, ec);
    if (ec) return {};
  }
  sock.connect({asio::ip::make_address(hostPort.substr(0, colon)),
                static_cast<unsigned short>(std::stoi(hostPort.substr(colon + 1)))},
               ec);
  if (ec) return {};

  return exchange(sock, hostPort, method, target, body, headers);
}

}  // namespace vsk::server::test
