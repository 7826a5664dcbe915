#include "server/client_address.h"

#include <boost/asio/ip/address.hpp>

namespace vsk::server {

bool isLoopbackAddress(std::string_view address) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(std::string(address), ec);
  if (ec) return false;
  // An IPv4 address written as IPv6 (::ffff:127.0.0.1) is loopback as well.
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).is_loopback();
  return a.is_loopback();
}

std::string clientAddress(const HttpRequest& req, bool behindProxy) {
  if (!behindProxy || !isLoopbackAddress(req.peer())) return req.peer();
  auto forwarded = req.header("X-Forwarded-For");
  // The last entry is the one our proxy added; the ones before it came from
  // the client and prove nothing.
  auto comma = forwarded.rfind(',');
  auto last = comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1);
  auto begin = last.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return req.peer();
  last = last.substr(begin, last.find_last_not_of(" \t") - begin + 1);
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(std::string(last), ec);
  if (ec) return req.peer();
  return a.to_string();
}

}  // namespace vsk::server
