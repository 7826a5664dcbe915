#include "server/tests/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "base/text.h"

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
    if (!ec) sock.bind({source, 0}, ec);
    if (ec) return {};
  }
  sock.connect({asio::ip::make_address(hostPort.substr(0, colon)),
                static_cast<unsigned short>(std::stoi(hostPort.substr(colon + 1)))},
               ec);
  if (ec) return {};

  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, hostPort);
  req.set(http::field::connection, "close");
  for (const auto& [name, value] : headers) req.set(name, value);
  req.body() = body;
  req.prepare_payload();
  http::write(sock, req, ec);
  if (ec) return {};

  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  http::read(sock, buf, parser, ec);
  if (ec) return {};
  const auto& res = parser.get();
  Reply out;
  out.status = res.result_int();
  out.body = res.body();
  for (const auto& f : res) out.headers.emplace_back(f.name_string(), f.value());
  out.contentType = out.header("Content-Type");
  return out;
}

}  // namespace vsk::server::test
