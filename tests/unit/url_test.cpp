// Where a redirect leads: resolving a Location, the one-origin rule and the
// step a website client takes for each answer of a chain.
#include "base/url.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

TEST(Url, ResolveFollowsTheReferenceForms) {
  // Has a port, a folder, a file name, a query and a fragment, so each row shows which of them
  // survive. From the folder /api/pc/, "../../login" climbs twice and gives /login; further
  // climbing stops at the root. A lone query replaces the old one and keeps the path, and
  // fragments are dropped.
  const std::string base = "https://site.test:8443/api/pc/heartbeat.php?x=1#top";
  struct Case {
    std::string name, ref;
    std::optional<std::string> out;
  } cases[] = {
      {"absolute", "http://other.test/a?b", "http://other.test/a?b"},
      {"absolute, dots", "https://site.test/a/./b/../c", "https://site.test/a/c"},
      {"scheme-relative", "//other.test:1/z", "https://other.test:1/z"},
      {"absolute path", "/api/pc/refresh.php", "https://site.test:8443/api/pc/refresh.php"},
      {"relative path", "refresh.php?y=2", "https://site.test:8443/api/pc/refresh.php?y=2"},
      {"parent path", "../../login", "https://site.test:8443/login"},
      {"more parents than segments", "../../../../x", "https://site.test:8443/x"},
      {"query only", "?y=2", "https://site.test:8443/api/pc/heartbeat.php?y=2"},
      {"fragment only", "#part", "https://site.test:8443/api/pc/heartbeat.php?x=1"},
      {"fragment dropped", "/a#part", "https://site.test:8443/a"},
      {"colon in a path segment", "/a:b", "https://site.test:8443/a:b"},
      {"blank", "/a b", std::nullopt},
      {"line break", "/a\r\nX-Injected: 1", std::nullopt},
      {"not ASCII", "/caf\xC3\xA9", std::nullopt},
      {"backslash", "/\\evil.test/x", std::nullopt},
      {"percent-encoded", "/a%20b", "https://site.test:8443/a%20b"},
      {"unclosed bracket", "http://[::1/x", std::nullopt},
      {"port that is not a number", "//site.test:x/", std::nullopt},
  };
  // Blanks, line breaks, backslashes and bytes outside ASCII give no address; they are not
  // repaired. A line break let through could end up as an extra header line in the next request.
  for (const auto& c : cases) EXPECT_EQ(resolveURL(base, c.ref), c.out) << c.name;

  // A base without a path counts as the root folder.
  EXPECT_EQ(resolveURL("http://h", "a"), "http://h/a");
  // An absolute path still needs a scheme and a host from its base. Neither plain words nor a
  // mailto address can supply both.
  EXPECT_EQ(resolveURL("not a url", "/a"), std::nullopt);
  EXPECT_EQ(resolveURL("mailto:x@y", "/a"), std::nullopt);
}

// Ports are compared as numbers after the scheme's default is filled in: 443 for https, 80 for
// http, and 08080 equals 8080. Names are not looked up, so localhost is not 127.0.0.1. Two
// addresses with an empty host do not match, although they look alike.
TEST(Url, SameOriginIsSchemeHostAndPort) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"https://site.test/a", "https://site.test/b?c", true},
      {"https://site.test/a", "HTTPS://SITE.test:443/", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:08080/x", true},
      {"http://127.0.0.1/", "http://127.0.0.1:80/", true},
      {"https://site.test/", "http://site.test/", false},
      {"https://site.test/", "http://site.test:443/", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
      {"http://127.0.0.1:8080/", "http://localhost:8080/", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.2:8080/", false},
      {"https://site.test/", "https://site.test.evil.test/", false},
      {"https://site.test/", "https://user@site.test/", false},
      {"https://site.test/", "ftp://site.test/", false},
      {"https://site.test/", "not a url", false},
      {"http:///a", "http:///b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameOrigin(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Asked both ways round, so a user name or an unreadable address is refused on either side.
    EXPECT_EQ(sameOrigin(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

// A step has three outcomes: follow the new address, refuse the chain, or hand the answer to the
// caller as it is. Statuses 301, 302 and 303 go on as a GET, while 307 and 308 repeat the request
// as it was.
TEST(Url, RedirectStepKeepsToTheOriginAndTheLimit) {
  using Kind = RedirectStep::Kind;
  const std::string url = "https://site.test/api/pc/refresh.php";
  struct Case {
    std::string name;
    int status;
    std::string location;
    // Counts the hops already taken. With a limit of 10, the step after 9 is followed and the one
    // after 10 refused. A limit of 0 switches following off, so the redirect itself becomes the
    // answer and its Location is not judged.
    int followed, maxRedirects;
    Kind kind;
    // Empty unless the step is followed, so a refused address is not passed on.
    std::string next;
    bool asGet;
  } cases[] = {
      {"301 becomes a GET", 301, "/moved", 0, 10, Kind::follow, "https://site.test/moved", true},
      {"302 becomes a GET", 302, "moved", 0, 10, Kind::follow, "https://site.test/api/pc/moved",
       true},
      {"303 becomes a GET", 303, "https://site.test/x", 0, 10, Kind::follow, "https://site.test/x",
       true},
      {"307 repeats the request", 307, "/x", 0, 10, Kind::follow, "https://site.test/x", false},
      {"308 repeats the request", 308, "//site.test:443/x", 0, 10, Kind::follow,
       "https://site.test:443/x", false},
      {"the last allowed hop", 307, "/x", 9, 10, Kind::follow, "https://site.test/x", false},
      {"one hop too many", 307, "/x", 10, 10, Kind::refuse, "", false},
      {"following switched off", 307, "https://other.test/", 0, 0, Kind::answer, "", false},
      {"other host", 307, "https://other.test/x", 0, 10, Kind::refuse, "", false},
      {"other port", 302, "https://site.test:8443/x", 0, 10, Kind::refuse, "", false},
      {"down to plain http", 301, "http://site.test/x", 0, 10, Kind::refuse, "", false},
      {"scheme-relative to another host", 308, "//other.test/x", 0, 10, Kind::refuse, "", false},
      {"credentials added", 307, "https://me:pw@site.test/x", 0, 10, Kind::refuse, "", false},
      {"unreadable Location", 307, "/a b", 0, 10, Kind::refuse, "", false},
      {"no Location", 302, "", 0, 10, Kind::answer, "", false},
      {"300 is no redirect", 300, "/x", 0, 10, Kind::answer, "", false},
      {"304 is no redirect", 304, "/x", 0, 10, Kind::answer, "", false},
      {"200 with a Location", 200, "https://other.test/", 0, 10, Kind::answer, "", false},
  };
  for (const auto& c : cases) {
    auto step = redirectStep(url, c.status, c.location, c.followed, c.maxRedirects);
    EXPECT_EQ(step.kind, c.kind) << c.name;
    EXPECT_EQ(step.url, c.next) << c.name;
    EXPECT_EQ(step.asGet, c.asGet) << c.name;
  }
}

}  // namespace
}  // namespace vsk
