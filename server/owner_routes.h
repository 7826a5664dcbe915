// The owner API on the wire: /api/owner/…, JSON in and out. Who is calling
// comes from the session cookie (with the CSRF token on every change) or from
// an API key in "Authorization: Bearer"; sign-in and sign-up are counted
// against the guessing limits.
#pragma once

#include <memory>

#include "net/http.h"
#include "server/guess_limits.h"
#include "server/owner_site.h"
#include "server/prefix_routes.h"

namespace vsk::server {

inline constexpr char kSessionCookie[] = "vsk_session";

struct OwnerRouteOptions {
  // Client addresses come from a TLS proxy on loopback.
  bool behindProxy = false;
  // The session cookie is marked Secure: the site is reached over HTTPS. Off
  // only for plain HTTP on loopback, where browsers could not send it back.
  bool secureCookie = true;
};

void addOwnerRoutes(Router& router, PrefixRoutes& prefixed, std::shared_ptr<OwnerSite> owner,
                    std::shared_ptr<SiteLimits> limits, OwnerRouteOptions options);

}  // namespace vsk::server
