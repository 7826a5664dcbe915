// A small, strict reader of absolute URLs (scheme, user information, host, port,
// and the rest), and where a redirect leads. It fetches nothing.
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
  // An "@" in the authority, even with nothing before it: clients then send
  // credentials (an empty user and password for "http://@host/").
  bool hasUserinfo = false;
};

// nullopt for text that is not an absolute URL (control characters or blanks,
// a bad scheme, an unclosed bracket, a port that is not a number).
std::optional<Url> parseURL(std::string_view text);

// `ref` (absolute, "//host…", "/path", "path", "?query") resolved against the
// absolute URL `base`, with "." and ".." segments removed and without fragment.
// nullopt when either cannot be read; `ref` must hold only the characters of a
// URI (RFC 3986), as a Location header does.
std::optional<std::string> resolveURL(std::string_view base, std::string_view ref);

// Whether both are URLs of one origin: scheme, host (either case) and port (the
// scheme's own when none is written). User information must match as well, since
// a client would send it as credentials.
bool sameOrigin(std::string_view a, std::string_view b);

// What a client does with one answer in a chain of redirects. Only a 301, 302,
// 303, 307 or 308 with a Location is a redirect; 307 and 308 repeat the request
// as it was, the others turn it into a GET without body. A redirect is followed
// only within the origin of the URL it answered, and only maxRedirects times.
struct RedirectStep {
  enum class Kind {
    answer,  // the answer is the exchange's answer
    follow,  // send the request again to `url`
    refuse,  // another origin, an unreadable Location or one hop too many
  };
  Kind kind = Kind::answer;
  std::string url;
  bool asGet = false;
};

// `url` is the address that gave this answer, `followed` the redirects taken
// before it. maxRedirects 0 (or less) follows none: a redirect is then the answer.
RedirectStep redirectStep(std::string_view url, int status, std::string_view location, int followed,
                          int maxRedirects);

}  // namespace vsk
