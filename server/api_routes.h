// The website API as the agent calls it: POST /api/pc/<endpoint> with a JSON
// object, answered by the site after the endpoint's fault switch has had its say.
#pragma once

#include <memory>

#include "net/http.h"
#include "server/guess_limits.h"
#include "server/site.h"

namespace vsk::server {

// `faults`: the fault switches of the control API are heeded (--dev only).
// `behindProxy`: client addresses come from a TLS proxy on loopback.
// `limits`: shared with the owner API's sign-in.
void addApiRoutes(Router& router, std::shared_ptr<Site> site, std::shared_ptr<SiteLimits> limits,
                  bool faults, bool behindProxy);

}  // namespace vsk::server
