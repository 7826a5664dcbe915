/*
 * Chooses the website's base address once from the environment, and gives the built-in origin when
 * the variable is empty or refused.
 */
#include "core/service.h"

#include "base/url.h"
#include "version.h"

namespace vsk {

std::string initServer(const EnvPort& env, const std::function<void(const std::string&)>& warn) {
  std::string v = env.get("VSK_SERVER");
  if (v.empty()) return kServiceOrigin;
  auto refused = [&](const std::string& why) {
    if (warn) {
      warn("VSK_SERVER is ignored: " + why + "; the website is " + std::string(kServiceOrigin));
    }
    return std::string(kServiceOrigin);
  };
  auto u = parseURL(v);
  // A base without a host could never be reached, https or not.
  if (!u || !u->hasAuthority || u->host.empty()) return refused("it is not an address with a host");
  // The host is compared exactly, so plain http to this machine under any other name or number is
  // refused as well.
  bool ok = u->scheme == "https" ||
            (u->scheme == "http" && (u->host == "127.0.0.1" || u->host == "localhost"));
  if (!ok) return refused("it must be https, or http on 127.0.0.1 or localhost");
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

}  // namespace vsk
