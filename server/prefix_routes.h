// Routes chosen by the start of the path, for paths that carry ids
// (/api/owner/devices/7/history): the router matches whole paths only, so
// these answer in its fallback, the longest matching prefix first.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net/http.h"

namespace vsk::server {

class PrefixRoutes {
 public:
  void add(std::string prefix, Handler h);
  // A fallback for the router: the handler of the longest prefix of the path,
  // else `rest`.
  Handler fallback(Handler rest) const;

 private:
  std::vector<std::pair<std::string, Handler>> routes_;
};

}  // namespace vsk::server
