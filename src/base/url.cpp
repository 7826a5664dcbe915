#include "base/url.h"

#include "base/text.h"

namespace vsk {
namespace {

bool schemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<Url> parseURL(std::string_view s) {
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    if (!schemeChar(s[i], i == 0)) return std::nullopt;
  }
  Url u;
  u.scheme = toLowerAscii(s.substr(0, colon));
  auto rest = s.substr(colon + 1);
  if (!rest.starts_with("//")) {
    u.rest = std::string(rest);
    return u;
  }
  rest.remove_prefix(2);
  u.hasAuthority = true;
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  u.rest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    u.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view hostPort = authority;
  if (hostPort.starts_with('[')) {
    auto close = hostPort.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = std::string(hostPort.substr(1, close - 1));
    hostPort.remove_prefix(close + 1);
    if (!hostPort.empty() && !hostPort.starts_with(':')) return std::nullopt;
  } else {
    auto c = hostPort.find(':');
    u.host = std::string(hostPort.substr(0, c));
    hostPort = c == std::string_view::npos ? std::string_view{} : hostPort.substr(c);
    if (u.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  }
  if (hostPort.starts_with(':')) {
    auto port = hostPort.substr(1);
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    u.port = std::string(port);
  }
  return u;
}

}  // namespace vsk
