#include "core/service.h"

#include "base/url.h"
#include "version.h"

namespace vsk {

std::string initServer(const EnvPort& env) {
  std::string v = env.get("VSK_SERVER");
  if (v.empty()) return kServiceOrigin;
  auto u = parseURL(v);
  // A base without a host could never be reached, https or not.
  if (!u || !u->hasAuthority || u->host.empty()) return kServiceOrigin;
  bool ok = u->scheme == "https" ||
            (u->scheme == "http" && (u->host == "127.0.0.1" || u->host == "localhost"));
  if (!ok) return kServiceOrigin;
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

}  // namespace vsk
