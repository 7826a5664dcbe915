// The website API as the agent calls it: POST /api/pc/<endpoint> with a JSON
// object, answered by the site after the endpoint's fault switch has had its say.
#pragma once

#include <memory>

#include "devsite/site.h"
#include "net/http.h"

namespace vsk::devsite {

void addApiRoutes(Router& router, std::shared_ptr<Site> site);

}  // namespace vsk::devsite
