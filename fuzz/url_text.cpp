// Fuzzes the URL checks: parseURL on any text; safeURL with hostMatches, which
// decide which links url.open hands to the shell; and initServer, which decides
// whether VSK_SERVER may replace the website's address; and the reading of the
// proxy variables, which picks the Windows client's proxy.
#include <cstddef>
#include <cstdint>

#include "base/proxy.h"
#include "base/url.h"
#include "commands/safe_url.h"
#include "core/service.h"
#include "promise.h"
#include "unit/fakes.h"
#include "version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vsk;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto url = parseURL(text);
  if (url) {
    for (char c : url->port) fuzz::promise(c >= '0' && c <= '9', "port is digits");
    fuzz::promise(url->host.find_first_of("/?#@") == std::string::npos, "host is one name");
  }

  (void)hostMatches(text);
  if (safeURL(text)) {
    fuzz::promise(url.has_value() && (url->scheme == "http" || url->scheme == "https") &&
                      url->hasAuthority && url->userinfo.empty() && hostMatches(url->host),
                  "a safe link is a plain web address");
    fuzz::promise(text.size() <= 500, "a safe link is short");
    for (unsigned char c : text) fuzz::promise(c > 0x20 && c != 0x7F, "no blanks or controls");
  }

  const auto route = proxyRoute("https://hollisfen.com/", {std::string(text), "", ""});
  if (route.kind == ProxyRoute::Kind::proxy) {
    auto proxy = parseURL("http://" + route.proxy);
    fuzz::promise(proxy && !proxy->host.empty() && !proxy->port.empty() &&
                      proxy->userinfo.empty() && proxy->rest.empty(),
                  "a proxy is a host and a port");
  }
  (void)proxyRoute(text, {"proxy.lan:3128", "proxy.lan:3128", std::string(text)});

  test::FakeEnv env;
  env.vars["VSK_SERVER"] = std::string(text);
  const std::string base = initServer(env);
  if (base != kServiceOrigin) {
    auto server = parseURL(base);
    fuzz::promise(server && url && server->scheme == url->scheme && server->host == url->host,
                  "the website's address is the one given");
    fuzz::promise(
        server->scheme == "https" || server->host == "127.0.0.1" || server->host == "localhost",
        "the website is reached over https or on this machine");
    fuzz::promise(!base.ends_with('/'), "no trailing slash");
  }
  return 0;
}
