// A small, strict reader of absolute URLs: scheme, user information, host
// (names, IPv4, bracketed IPv6), port, and the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsk {

struct Url {
  std::string scheme;    // lower case
  std::string userinfo;  // before "@", without it
  std::string host;      // without brackets and port
  std::string port;      // digits, or ""
  std::string rest;      // path, query and fragment as written
  bool hasAuthority = false;
};

// nullopt for text that is not an absolute URL (control characters or blanks,
// a bad scheme, an unclosed bracket, a port that is not a number).
std::optional<Url> parseURL(std::string_view text);

}  // namespace vsk
