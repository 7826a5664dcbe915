// The control side of the devsite: the JSON control API under /control/ that
// tests and the control page use, the page itself at /, and uploaded files
// under /files/. It also answers every path nobody else routes.
#pragma once

#include <memory>

#include "devsite/site.h"
#include "net/http.h"

namespace vsk::devsite {

void addControlRoutes(Router& router, std::shared_ptr<Site> site);

}  // namespace vsk::devsite
