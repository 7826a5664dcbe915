/*
 * Accepts a link only when it passes each test in turn: length, forbidden characters, scheme, an
 * authority without user information, and last the characters of the host.
 */
#include "commands/safe_url.h"

#include "base/url.h"

namespace vsk {
namespace {

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool hostMatches(std::string_view h) {
  if (h.empty() || !alnum(h.front()) || !alnum(h.back())) return false;
  for (char c : h) {
    if (!alnum(c) && c != '-' && c != '.') return false;
  }
  return true;
}

bool safeURL(std::string_view url) {
  if (url.size() > 500) return false;
  if (url.find_first_of(std::string_view(" \t\r\n\"<>\\^`{|}", 13)) != std::string_view::npos)
    return false;
  auto u = parseURL(url);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return false;
  if (!u->hasAuthority || !u->userinfo.empty()) return false;
  // Also a bare "@" with nothing before it counts as user information.
  auto authority = url.substr(url.find("//") + 2);
  // Cut at the end of the authority so that an @ further on does no harm: "//host/p@q" leaves
  // "host" and passes this test.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  return hostMatches(u->host);
}

}  // namespace vsk
