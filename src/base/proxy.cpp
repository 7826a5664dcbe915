/*
 * Decides how a request travels from its URL and the proxy variables. proxyRoute() asks in a fixed
 * order: loopback names, then the NO_PROXY list, then the variable for the URL's scheme. The first
 * that applies settles the route; a proxy that is named but fails the checks gives unusable, not a
 * quiet fallback to another route. noProxyNames() splits the list and lets entryNames() judge each
 * entry, by network bits for an IPv4 host and by the end of the name for others.
 */
#include "base/proxy.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "base/url.h"

namespace vsk {
namespace {

// Loopback is never sent through a proxy, whatever NO_PROXY says.
constexpr std::string_view kOwnNames[] = {"localhost", "127.0.0.1", "::1"};

std::optional<uint32_t> ipv4(std::string_view s) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (!s.starts_with('.')) return std::nullopt;
      s.remove_prefix(1);
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end == s.data() || value > 255) return std::nullopt;
    s.remove_prefix(static_cast<size_t>(end - s.data()));
    address = (address << 8) | value;
  }
  if (!s.empty()) return std::nullopt;
  return address;
}

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool ipv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

bool entryNames(std::string_view entry, std::string_view host, std::optional<uint32_t> hostIp) {
  if (hostIp) {
    auto slash = entry.find('/');
    auto network = ipv4(entry.substr(0, slash));
    if (!network) return false;
    unsigned bits = 32;
    if (slash != std::string_view::npos) {
      auto digits = entry.substr(slash + 1);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
      if (ec != std::errc{} || end != digits.data() + digits.size() || bits > 32) return false;
    }
    const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return (*network & mask) == (*hostIp & mask);
  }
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.empty() || entry.size() > host.size()) return false;
  const std::string tail = toLowerAscii(host.substr(host.size() - entry.size()));
  if (tail != toLowerAscii(entry)) return false;
  return entry.size() == host.size() || host[host.size() - entry.size() - 1] == '.';
}

}  // namespace

bool noProxyNames(std::string_view list, std::string_view host) {
  if (list == "*") return true;
  // One closing dot, as in "example.com.", is dropped so that the absolute form of a name matches
  // too.
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return false;
  const auto hostIp = ipv4(host);
  constexpr std::string_view kBetween = ", \t";
  for (size_t pos = list.find_first_not_of(kBetween); pos != std::string_view::npos;) {
    auto end = list.find_first_of(kBetween, pos);
    auto entry = list.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (entryNames(entry, host, hostIp)) return true;
    pos = end == std::string_view::npos ? end : list.find_first_not_of(kBetween, end);
  }
  return false;
}

ProxyRoute proxyRoute(std::string_view url, const ProxyVariables& vars) {
  auto target = parseURL(url);
  // A URL that does not parse gets the default route, system.
  if (!target) return {};
  for (auto own : kOwnNames) {
    if (toLowerAscii(target->host) == own) return {ProxyRoute::Kind::direct, ""};
  }
  if (noProxyNames(vars.noProxy, target->host)) return {ProxyRoute::Kind::direct, ""};
  const std::string& named = target->scheme == "https" ? vars.https : vars.http;
  if (named.empty()) return {};

  // Without a scheme the proxy is an HTTP one, as libcurl takes it.
  const std::string text =
      named.find("://") == std::string::npos ? "http://" + named : std::string(named);
  auto proxy = parseURL(text);
  // Cut out of the raw text, so that an "@" in a path or query is not taken for credentials.
  const auto authority = text.substr(0, text.find_first_of("/?#", text.find("://") + 3));
  if (!proxy || proxy->scheme != "http" || proxy->host.empty() ||
      authority.find('@') != std::string::npos)
    return {ProxyRoute::Kind::unusable, ""};
  unsigned port = 1080;
  if (!proxy->port.empty()) {
    auto [end, ec] =
        std::from_chars(proxy->port.data(), proxy->port.data() + proxy->port.size(), port);
    if (ec != std::errc{} || port == 0 || port > 65535) return {ProxyRoute::Kind::unusable, ""};
  }
  // A host name, or an IPv6 address between brackets; nothing else reaches the
  // client, which would read the text its own way.
  const bool ipv6 = proxy->host.find(':') != std::string::npos;
  if (!std::ranges::all_of(proxy->host, ipv6 ? ipv6Char : nameChar))
    return {ProxyRoute::Kind::unusable, ""};
  // Brackets keep the address apart from the port: "::1" becomes "[::1]:1080".
  const std::string host = ipv6 ? "[" + proxy->host + "]" : proxy->host;
  return {ProxyRoute::Kind::proxy, host + ":" + std::to_string(port)};
}

}  // namespace vsk
