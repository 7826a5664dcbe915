// Who is calling, for limits and the log: the connection's peer, or behind a
// TLS proxy the client that the proxy names in X-Forwarded-For. The header is
// believed only from a loopback peer, where the proxy runs; from anyone else
// it would let a caller pick the address it is counted under.
#pragma once

#include <string>
#include <string_view>

#include "net/http.h"

namespace vsk::server {

bool isLoopbackAddress(std::string_view address);

// `behindProxy`: the server was started with --behind-proxy.
std::string clientAddress(const HttpRequest& req, bool behindProxy);

}  // namespace vsk::server
