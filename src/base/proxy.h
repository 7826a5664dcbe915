// Which way a request goes by the standard proxy variables (HTTPS_PROXY,
// HTTP_PROXY, NO_PROXY), read as libcurl reads them, for a client that does not
// read them itself (WinHTTP). It connects nothing and reads no environment.
#pragma once

#include <string>
#include <string_view>

namespace vsk {

// The variables' values, "" when unset: the upper-case name first, then the
// lower-case one.
struct ProxyVariables {
  std::string https;
  std::string http;
  std::string noProxy;
};

struct ProxyRoute {
  enum class Kind {
    system,    // no variable names a proxy for the URL's scheme: the system's settings
    direct,    // NO_PROXY names the host (this machine's own names always count)
    proxy,     // through the HTTP proxy `proxy` ("host:port")
    unusable,  // the variable names a proxy that cannot be used (another kind than
               // HTTP, credentials, no host): the request is not sent at all
  };
  Kind kind = Kind::system;
  std::string proxy;
  bool operator==(const ProxyRoute&) const = default;
};

// The route of a request to the absolute URL `url`. A proxy without port is on
// libcurl's default port, 1080.
ProxyRoute proxyRoute(std::string_view url, const ProxyVariables& vars);

// Whether the NO_PROXY list (commas or blanks between entries) names `host`:
// "*" alone names every host; a name names itself and the names under it, with
// or without a leading dot; an IPv4 address names itself, or with "/bits" its
// network; case is ignored.
bool noProxyNames(std::string_view list, std::string_view host);

}  // namespace vsk
