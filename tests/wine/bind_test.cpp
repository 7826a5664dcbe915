// Functions bound by name at first use (os/win/bind.h), for real (under Wine
// here): what exists is found, a missing function or DLL comes back null.
#include <windows.h>

#include <gtest/gtest.h>

#include "os/win/bind.h"

namespace vsk {
namespace {

TEST(BoundTest, FunctionsAreBoundByNameOrMissedQuietly) {
  EXPECT_NE(win::bound<decltype(::GetTickCount64)>(L"kernel32.dll", "GetTickCount64"), nullptr);
  EXPECT_NE(win::bound<DWORD WINAPI(HKEY, GUID**)>(L"powrprof.dll", "PowerGetActiveScheme"),
            nullptr);
  EXPECT_EQ(win::bound<void()>(L"kernel32.dll", "NoSuchExport"), nullptr);
  EXPECT_EQ(win::bound<void()>(L"no-such-library.dll", "Anything"), nullptr);
}

}  // namespace
}  // namespace vsk
