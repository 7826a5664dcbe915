// One kept-alive HTTP or HTTPS connection driven by hand, for tests that need
// to know when a request has reached the server, or that use one connection
// across an event (a stop, a certificate reload).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <memory>
#include <string>

#include "server/tests/http_client.h"

namespace vsk::server::test {

class KeptConnection {
 public:
  // `base`: "http://ADDR:PORT" or "https://ADDR:PORT"; `trusted`: the
  // certificate of an https one. Fails the calling test when it cannot connect.
  explicit KeptConnection(const std::string& base, const std::string& trusted = "");
  ~KeptConnection();

  // Sends a request and returns once the server's side has every byte of it
  // (nothing left unacknowledged on loopback).
  void request(const std::string& method, const std::string& target, const std::string& body);
  // The answer; status 0 when the connection ends without one.
  Reply answer();
  // True once the server has closed the connection.
  bool closedByServer();

 private:
  template <class Step>
  void onStream(const Step& step);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket sock_;
  boost::asio::ssl::context ctx_;
  std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
  boost::beast::flat_buffer buf_;
};

}  // namespace vsk::server::test
