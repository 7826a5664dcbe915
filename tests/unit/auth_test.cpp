#include "local/auth.h"

#include <gtest/gtest.h>

namespace vsk {
namespace {

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";
constexpr char kURL[] = "http://127.0.0.1:4242/?t=0123456789abcdef0123456789abcdef";

HttpRequest request(const std::map<std::string, std::string>& headers, const std::string& query) {
  HttpRequest::Message msg(boost::beast::http::verb::get, "/api/state?" + query, 11);
  for (const auto& [name, value] : headers) msg.set(name, value);
  return HttpRequest(std::move(msg));
}

TEST(Auth, TokenComparison) {
  EXPECT_TRUE(tokenMatches(kToken, kToken));
  EXPECT_FALSE(tokenMatches("", kToken));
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
  h(request({}, std::string("t=") + kToken), ok);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vsk
