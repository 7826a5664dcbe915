/*
 * Collects handlers by path prefix and builds one fallback handler that tries them in order.
 */
#include "server/prefix_routes.h"

#include <algorithm>

namespace vsk::server {

void PrefixRoutes::add(std::string prefix, Handler h) {
  routes_.emplace_back(std::move(prefix), std::move(h));
  std::ranges::sort(routes_, std::greater<>(), [](const auto& r) { return r.first.size(); });
}

Handler PrefixRoutes::fallback(Handler rest) const {
  // The handler holds its own copy of the routes, so prefixes added after this call do not reach
  // it.
  return [routes = routes_, rest = std::move(rest)](const HttpRequest& req, HttpResponse& res) {
    for (const auto& [prefix, handler] : routes) {
      if (req.path().starts_with(prefix)) return handler(req, res);
    }
    rest(req, res);
  };
}

}  // namespace vsk::server
