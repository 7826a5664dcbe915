// One request and its answer over a connected stream (plain or TLS), for the
// test clients: the request closes the connection after its answer.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <string>

#include "server/tests/http_client.h"

namespace vsk::server::test {

// A parsed answer as the tests read it.
inline Reply replyOf(const boost::beast::http::response<boost::beast::http::string_body>& res) {
  Reply out;
  out.status = res.result_int();
  out.body = res.body();
  for (const auto& f : res) out.headers.emplace_back(f.name_string(), f.value());
  out.contentType = out.header("Content-Type");
  return out;
}

// Status 0 when writing or reading fails.
template <class Stream>
Reply exchange(Stream& stream, const std::string& hostPort, const std::string& method,
               const std::string& target, const std::string& body, const Headers& headers) {
  namespace http = boost::beast::http;
  boost::beast::error_code ec;
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, hostPort);
  req.set(http::field::connection, "close");
  for (const auto& [name, value] : headers) req.set(name, value);
  req.body() = body;
  req.prepare_payload();
  http::write(stream, req, ec);
  if (ec) return {};
  boost::beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  http::read(stream, buf, parser, ec);
  if (ec) return {};
  return replyOf(parser.get());
}

}  // namespace vsk::server::test
