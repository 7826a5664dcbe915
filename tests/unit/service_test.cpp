#include "core/service.h"

#include <gtest/gtest.h>

#include "unit/fakes.h"
#include "version.h"

namespace vsk {
namespace {

TEST(InitServer, TakesHttpsAnywhereAndHttpOnThisMachineOnly) {
  struct Case {
    std::string value, base;
  };
  const std::string def = kServiceOrigin;
  const Case cases[] = {
      {"", def},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"http://127.0.0.1:5000///", "http://127.0.0.1:5000"},
      {"HTTP://127.0.0.1", "HTTP://127.0.0.1"},
      {"https://example.org/site/", "https://example.org/site"},
      {"https://user@example.org", "https://user@example.org"},
      {"http://192.168.1.10:8080", def},
      {"http://localhost.evil.com", def},
      {"http://127.0.0.1.nip.io", def},
      {"ftp://127.0.0.1", def},
      {"file:///etc/passwd", def},
      {"https:no-host", def},
      {"https://", def},
      {"http://localhost:port", def},
      {"https://exa mple.org", def},
      {"127.0.0.1:8080", def},
      {"://x", def},
  };
  for (const auto& c : cases) {
    test::FakeEnv env;
    env.vars["VSK_SERVER"] = c.value;
    EXPECT_EQ(initServer(env), c.base) << c.value;
  }
}

}  // namespace
}  // namespace vsk
