/*
 * Reads absolute URLs into parts, resolves references against a base and decides whether a
 * redirect is followed. parseURL is the strict gate: resolveURL passes both its base and its
 * finished result through it, and sameOrigin compares two parsed URLs. Resolution itself works on
 * the looser cut made by split, which tells an absent part from an empty one. redirectStep joins
 * them: it resolves the Location first and then judges the origin of the result.
 */
#include "base/url.h"

#include "base/text.h"

namespace vsk {
namespace {

bool schemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<Url> parseURL(std::string_view s) {
  // Read as unsigned so that bytes above 0x7F do not turn negative and pass for control
  // characters.
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    if (!schemeChar(s[i], i == 0)) return std::nullopt;
  }
  Url u;
  u.scheme = toLowerAscii(s.substr(0, colon));
  auto rest = s.substr(colon + 1);
  // Without "//" there is no host to read: "mailto:a@b" keeps "a@b" in rest and hasAuthority stays
  // false.
  if (!rest.starts_with("//")) {
    u.rest = std::string(rest);
    return u;
  }
  rest.remove_prefix(2);
  u.hasAuthority = true;
  // The authority is cut off before "@" and ":" are looked for, so that those characters in a path
  // or query are not taken for user information or a port.
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  u.rest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    u.userinfo = std::string(authority.substr(0, at));
    u.hasUserinfo = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view hostPort = authority;
  // An IPv6 address holds colons of its own, so its brackets are matched before a port is sought:
  // "[::1]:8080" gives the host "::1" and the port "8080".
  if (hostPort.starts_with('[')) {
    auto close = hostPort.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = std::string(hostPort.substr(1, close - 1));
    hostPort.remove_prefix(close + 1);
    if (!hostPort.empty() && !hostPort.starts_with(':')) return std::nullopt;
  } else {
    auto c = hostPort.find(':');
    u.host = std::string(hostPort.substr(0, c));
    hostPort = c == std::string_view::npos ? std::string_view{} : hostPort.substr(c);
    if (u.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  }
  if (hostPort.starts_with(':')) {
    auto port = hostPort.substr(1);
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // A bare "host:" leaves the port empty, which effectivePort treats as none written.
    u.port = std::string(port);
  }
  return u;
}

namespace {

// A URL or reference cut into its parts as written (RFC 3986, section 3).
struct Parts {
  // The views point into the text given to split, which must outlive them. An optional without a
  // value means that the part is absent: the reference "?" sets an empty query, while "" keeps the
  // base's.
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
};

Parts split(std::string_view s) {
  Parts p;
  // The fragment goes first, so that no ":" or "?" inside it is taken for a separator.
  s = s.substr(0, s.find('#'));
  if (auto colon = s.find(':'); colon != std::string_view::npos && colon > 0) {
    bool isScheme = true;
    for (size_t i = 0; i < colon; ++i) isScheme = isScheme && schemeChar(s[i], i == 0);
    // A colon after anything but a valid scheme belongs to what follows: "/a:b" stays a path.
    if (isScheme) {
      p.scheme = s.substr(0, colon);
      s.remove_prefix(colon + 1);
    }
  }
  if (s.starts_with("//")) {
    auto end = s.find_first_of("/?", 2);
    p.authority = s.substr(2, end == std::string_view::npos ? s.npos : end - 2);
    s = end == std::string_view::npos ? std::string_view{} : s.substr(end);
  }
  auto q = s.find('?');
  p.path = s.substr(0, q);
  if (q != std::string_view::npos) p.query = s.substr(q + 1);
  return p;
}

// "." and ".." taken out of a path (RFC 3986, section 5.2.4).
std::string removeDotSegments(std::string_view path) {
  std::string in(path);
  std::string out;
  // Cuts the output back to before its last slash, "/a/b" to "/a". On empty output it does
  // nothing, so surplus ".." segments cannot climb above the root.
  auto dropLastSegment = [&out] {
    auto slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  // Each pass drops a dot segment or moves one segment to the output. For "/a/b/../c" the output
  // grows to "/a/b", falls back to "/a" at "/../" and ends as "/a/c".
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.erase(0, 3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search starts after the first character, so that a leading slash moves along with its
      // segment.
      auto end = in.find('/', 1);
      out += in.substr(0, end);
      in.erase(0, end);
    }
  }
  return out;
}

// The port a URL reaches: the written one without leading zeros, else the scheme's.
std::string effectivePort(const Url& u) {
  // "0080" becomes "80" and "000" becomes "0", so that equal ports compare equal as text.
  auto digits = u.port.find_first_not_of('0');
  if (!u.port.empty()) return digits == std::string::npos ? "0" : u.port.substr(digits);
  if (u.scheme == "http") return "80";
  if (u.scheme == "https") return "443";
  return "";
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::optional<std::string> resolveURL(std::string_view base, std::string_view ref) {
  auto parsedBase = parseURL(base);
  if (!parsedBase || !parsedBase->hasAuthority) return std::nullopt;
  // Only the characters a URI may hold: what a client makes of a backslash, say,
  // is its own guess, and the origin test must judge the URL the client will use.
  for (char c : ref) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) == std::string_view::npos)
      return std::nullopt;
  }
  Parts b = split(base);
  Parts r = split(ref);
  // Always present here: parseURL has accepted the base, and both functions judge the scheme by
  // schemeChar up to the first colon.
  std::string_view scheme = *b.scheme;
  std::optional<std::string_view> authority = b.authority;
  std::string path;
  std::optional<std::string_view> query = r.query;
  if (r.scheme) {
    scheme = *r.scheme;
    authority = r.authority;
    path = removeDotSegments(r.path);
  } else if (r.authority) {
    authority = r.authority;
    path = removeDotSegments(r.path);
  } else if (r.path.empty()) {
    path = b.path;
    if (!query) query = b.query;
  } else if (r.path.starts_with('/')) {
    path = removeDotSegments(r.path);
  } else {
    // A relative path replaces what follows the base's last slash: "c" against "/a/b" gives
    // "/a/c", and against an empty path "/c".
    auto slash = b.path.rfind('/');
    std::string merged =
        slash == std::string_view::npos ? "/" : std::string(b.path.substr(0, slash + 1));
    merged.append(r.path);
    path = removeDotSegments(merged);
  }
  std::string out(scheme);
  out += ':';
  if (authority) out.append("//").append(*authority);
  out += path;
  if (query) out.append("?").append(*query);
  // A host or port taken from the reference has not been checked until now.
  if (!parseURL(out)) return std::nullopt;
  return out;
}

bool sameOrigin(std::string_view a, std::string_view b) {
  auto x = parseURL(a);
  auto y = parseURL(b);
  // Testing one host for emptiness is enough, since the other must equal it below.
  if (!x || !y || !x->hasAuthority || !y->hasAuthority || x->host.empty()) return false;
  return x->scheme == y->scheme && equalsIgnoreCase(x->host, y->host) &&
         effectivePort(*x) == effectivePort(*y) && x->userinfo == y->userinfo;
}

RedirectStep redirectStep(std::string_view url, int status, std::string_view location, int followed,
                          int maxRedirects) {
  using Kind = RedirectStep::Kind;
  if (!isRedirectStatus(status) || location.empty() || maxRedirects <= 0) return {};
  // followed counts the hops already taken, so with a maximum of 5 the sixth redirect is refused.
  if (followed >= maxRedirects) return {Kind::refuse, "", false};
  auto next = resolveURL(url, location);
  if (!next || !sameOrigin(url, *next)) return {Kind::refuse, "", false};
  return {Kind::follow, *next, status != 307 && status != 308};
}

}  // namespace vsk
