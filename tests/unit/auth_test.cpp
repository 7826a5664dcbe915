/*
 * Checks who may use the local server: the token comparison, the rule for a whole request, and the
 * two places that apply it. The wrapper around a handler judges a complete request, while the
 * screening judges the header alone and sorts requests into vouched, admitted and refused. Both
 * answer a refusal with the same 403. All cases use one token and one address, so a row differs
 * only in what the request carries.
 */
#include "local/auth.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
// Carries the same token as kToken, and its scheme, host and port are what an origin header is
// compared with.
constexpr char kURL[] = "http://127.0.0.1:4242/?t=0123456789abcdef0123456789abcdef";

// Builds an HTTP/1.1 GET for an API path. An empty query still leaves the question mark in the
// target.
HttpRequest request(const std::map<std::string, std::string>& headers, const std::string& query) {
  HttpRequest::Message msg(boost::beast::http::verb::get, "/api/state?" + query, 11);
  for (const auto& [name, value] : headers) msg.set(name, value);
  return HttpRequest(std::move(msg));
}

TEST(Auth, TokenComparison) {
  EXPECT_TRUE(tokenMatches(kToken, kToken));
  EXPECT_FALSE(tokenMatches("", kToken));
  // Differs in the case of the last letter only; the next two are one character too short and one
  // too long.
  EXPECT_FALSE(tokenMatches("0123456789abcdef0123456789abcdeF", kToken));
  EXPECT_FALSE(tokenMatches("0123456789abcdef0123456789abcde", kToken));
  EXPECT_FALSE(tokenMatches(std::string(kToken) + "0", kToken));
}

TEST(Auth, WhoGetsIn) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    std::string query;
    bool allowed;
  };
  const std::string t = kToken;
  // A token in the header decides alone, even when it is wrong, and only an empty one lets the
  // query count. Of several t values the first is used. An origin may be absent, but one that is
  // sent must equal ours in full: a shorter port, a trailing slash or another name for the same
  // machine is refused despite the right token.
  const Case cases[] = {
      {"query token", {}, "t=" + t, true},
      {"header token", {{"x-token", t}}, "", true},
      {"no token", {}, "", false},
      {"wrong header beats right query", {{"x-token", "nope"}}, "t=" + t, false},
      {"empty header falls back to query", {{"x-token", ""}}, "t=" + t, true},
      {"first t counts", {}, "t=" + t + "&t=zzz", true},
      {"second t ignored", {}, "t=zzz&t=" + t, false},
      {"own origin", {{"x-token", t}, {"origin", "http://127.0.0.1:4242"}}, "", true},
      {"null origin", {{"x-token", t}, {"origin", "null"}}, "", false},
      {"other host", {{"x-token", t}, {"origin", "http://evil.example"}}, "", false},
      {"other port", {{"x-token", t}, {"origin", "http://127.0.0.1:4243"}}, "", false},
      {"a port that is a prefix of ours",
       {{"x-token", t}, {"origin", "http://127.0.0.1:42"}},
       "",
       false},
      {"the scheme alone", {{"x-token", t}, {"origin", "http://"}}, "", false},
      {"with the path", {{"x-token", t}, {"origin", "http://127.0.0.1:4242/"}}, "", false},
      {"localhost is another origin",
       {{"x-token", t}, {"origin", "http://localhost:4242"}},
       "",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authorized(request(c.headers, c.query), kToken, kURL), c.allowed) << c.name;
  }
}

TEST(Auth, RefusalDoesNotRunTheHandler) {
  bool ran = false;
  Handler h = auth([&](const HttpRequest&, HttpResponse&) { ran = true; }, kToken, kURL);
  HttpResponse res;
  h(request({}, ""), res);
  EXPECT_FALSE(ran);
  EXPECT_EQ(res.status(), 403);
  EXPECT_EQ(res.body(), "forbidden\n");

  HttpResponse ok;
  // The same wrapped handler now lets a request through, so the refusal above came from the
  // request and not from the wrapping.
  h(request({}, std::string("t=") + kToken), ok);
  EXPECT_TRUE(ran);
}

// Taken on the header before any body is read: an API path must pass the
// access check, any path that passes it is vouched for, the rest are served.
TEST(Auth, ScreenOnTheHeader) {
  struct Case {
    const char* name;
    std::string target;
    std::map<std::string, std::string> headers;
    Admission admission;
  };
  const std::string t = kToken;
  // Only paths under /api/ need the token, whether or not such a route exists, and /apiary is not
  // one of them. A page that brings the token is vouched for, while a picture without it is merely
  // admitted.
  const Case cases[] = {
      {"API route with the token", "/api/state", {{"x-token", t}}, Admission::vouched},
      {"API route without it", "/api/login", {}, Admission::refused},
      {"API route with a wrong one", "/api/login", {{"x-token", "nope"}}, Admission::refused},
      {"API route from another origin",
       "/api/state",
       {{"x-token", t}, {"origin", "http://evil.example"}},
       Admission::refused},
      {"unknown API path without it", "/api/nothing", {}, Admission::refused},
      {"the page with the token in its address", "/?t=" + t, {}, Admission::vouched},
      {"a picture", "/logo.png", {}, Admission::admitted},
      {"a path that only begins like the API", "/apiary", {}, Admission::admitted},
  };
  for (const auto& c : cases) {
    HttpRequest::Message msg(boost::beast::http::verb::post, c.target, 11);
    for (const auto& [name, value] : c.headers) msg.set(name, value);
    HttpResponse res;
    EXPECT_EQ(screenByToken(HttpRequest(std::move(msg)), res, kToken, kURL), c.admission) << c.name;
    // Only a refusal is checked for an answer, as the other two outcomes leave the request to be
    // served further on.
    if (c.admission == Admission::refused) {
      EXPECT_EQ(res.status(), 403) << c.name;
      EXPECT_EQ(res.body(), "forbidden\n") << c.name;
    }
  }
}

}  // namespace
}  // namespace vsk
