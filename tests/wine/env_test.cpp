// The process environment read through WinEnv (under Wine here), as UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "os/win/win.h"

namespace vsk {
namespace {

// Sets each variable through the wide Windows call, reads it back by its UTF-8 name through WinEnv
// and removes it again. A removed variable and one never set both read as empty text.
TEST(WinEnvTest, ReadsVariablesAsUtf8) {
  struct Case {
    std::wstring name, value;
    std::string wantName, want;
  } cases[] = {
      {L"VSK_WINE_TEST_TEXT", L"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600", "VSK_WINE_TEST_TEXT",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {L"VSK_WINE_TEST_\u00c4", L"name not ASCII", "VSK_WINE_TEST_\xc3\x84", "name not ASCII"},
      {L"VSK_WINE_TEST_LONG", std::wstring(5000, L'\u00e9'), "VSK_WINE_TEST_LONG", ""},
  };
  // One UTF-16 unit becomes two UTF-8 bytes here, so the 5000 characters must come back as 10000
  // bytes.
  for (size_t i = 0; i < 5000; ++i) cases[2].want += "\xc3\xa9";
  WinEnv env;
  for (const auto& c : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(c.name.c_str(), c.value.c_str())) << c.wantName;
    EXPECT_EQ(env.get(c.wantName), c.want) << c.wantName;
    ::SetEnvironmentVariableW(c.name.c_str(), nullptr);
    EXPECT_EQ(env.get(c.wantName), "") << c.wantName << " after removal";
  }
  EXPECT_EQ(env.get("VSK_WINE_TEST_NEVER_SET"), "");
}

}  // namespace
}  // namespace vsk
