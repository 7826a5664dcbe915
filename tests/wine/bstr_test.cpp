// The BSTR owner and the tests' maker of BSTRs: the text arrives whole in UTF-16
// and SysStringLen agrees with it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "os/win/handles.h"
#include "wine/bstr.h"

namespace vsk {
namespace {

TEST(BstrTest, HoldsTheTextAsUtf16) {
  struct Case {
    std::string text;
    std::wstring wide;
  } cases[] = {{"Gr\xc3\xbc\xc3\x9f"
                "e",
                L"Gr\u00fc\u00dfe"},
               {"", L""}};
  for (const Case& c : cases) {
    win::Bstr b = test::bstr(c.text);
    ASSERT_TRUE(b);
    EXPECT_EQ(::SysStringLen(b.get()), c.wide.size());
    EXPECT_EQ(std::wstring(b.get()), c.wide);
  }
}

}  // namespace
}  // namespace vsk
