// Fuzzes the URL checks: parseURL on any text, and safeURL with hostMatches,
// which decide which links url.open hands to the shell.
#include <cstddef>
#include <cstdint>

#include "base/url.h"
#include "commands/safe_url.h"
#include "promise.h"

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
  return 0;
}
