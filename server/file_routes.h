// Uploaded files under /files/ (update offers point there).
#pragma once

#include <memory>

#include "server/prefix_routes.h"
#include "server/site.h"

namespace vsk::server {

void addFileRoutes(PrefixRoutes& routes, std::shared_ptr<Site> site);

}  // namespace vsk::server
