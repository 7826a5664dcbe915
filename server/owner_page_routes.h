// The owner's page at /voskari/: its HTML, script and style, each its own
// path under a policy that runs no inline script or style. The data it shows
// comes from the owner API (owner_routes), not from here.
#pragma once

#include "net/http.h"

namespace vsk::server {

// The policy of the page's answers: its own script, style and API only.
inline constexpr char kOwnerPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

void addOwnerPageRoutes(Router& router);

}  // namespace vsk::server
