// The website API as the agent calls it: POST /api/pc/<endpoint> with a JSON
// object, answered by the site after the endpoint's fault switch has had its say.
#pragma once

#include <memory>

#include "net/http.h"
#include "server/site.h"

namespace vsk::server {

// `faults`: the fault switches of the control API are heeded (--dev only).
void addApiRoutes(Router& router, std::shared_ptr<Site> site, bool faults);

}  // namespace vsk::server
