// The control side of the server, there only with --dev: the JSON control API
// under /control/ that tests and the control page use, and the page itself at /.
#pragma once

#include <memory>

#include "net/http.h"
#include "server/site.h"

namespace vsk::server {

void addControlRoutes(Router& router, std::shared_ptr<Site> site);

}  // namespace vsk::server
