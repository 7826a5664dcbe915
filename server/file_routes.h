// Uploaded files under /files/ (update offers point there), and the answer for
// every path nobody else routes.
#pragma once

#include <memory>

#include "net/http.h"
#include "server/site.h"

namespace vsk::server {

void addFileRoutes(Router& router, std::shared_ptr<Site> site);

}  // namespace vsk::server
