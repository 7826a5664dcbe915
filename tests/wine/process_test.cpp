// The program's own process through the real calls (under Wine here): its
// lines to standard output and error, and the identity its windows group under.
#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

#include "os/win/handles.h"
#include "os/win/wide.h"
#include "os/win/win.h"
#include "os/win/window.h"

namespace vsk {
namespace {

// Puts a scratch file in place of one standard handle for its life and reads
// what came. Not a pipe: the flush after each line waits for a pipe's reader.
class CapturedStd {
 public:
  explicit CapturedStd(DWORD which) : which_(which), saved_(::GetStdHandle(which)) {
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    if (!::GetTempPathW(MAX_PATH, folder) || !::GetTempFileNameW(folder, L"vsk", 0, name)) return;
    file_.reset(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    ok_ = file_ && ::SetStdHandle(which, file_.get());
  }
  ~CapturedStd() { ::SetStdHandle(which_, saved_); }
  bool ok() const { return ok_; }
  std::string taken() {
    ::SetStdHandle(which_, saved_);
    ::SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN);
    std::string text;
    char chunk[256];
    DWORD got = 0;
    while (::ReadFile(file_.get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
      text.append(chunk, got);
    return text;
  }

 private:
  DWORD which_;
  HANDLE saved_;
  win::Handle file_;
  bool ok_ = false;
};

TEST(WinProcessTest, LinesGoToTheirOwnStandardHandleEndingInCrLf) {
  struct Case {
    const char* name;
    DWORD which;
    void (WinProcess::*print)(const std::string&);
  } cases[] = {
      {"output", STD_OUTPUT_HANDLE, &WinProcess::printLine},
      {"error", STD_ERROR_HANDLE, &WinProcess::printError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WinProcess process;
    CapturedStd captured(c.which);
    ASSERT_TRUE(captured.ok());
    (process.*c.print)("Voskari: caf\xC3\xA9 ready");
    EXPECT_EQ(captured.taken(), "Voskari: caf\xC3\xA9 ready\r\n");
  }
}

TEST(WinProcessTest, WithoutStandardHandlesLinesAreDropped) {
  // A program started from the Start menu has none.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE), err = ::GetStdHandle(STD_ERROR_HANDLE);
  ASSERT_TRUE(::SetStdHandle(STD_OUTPUT_HANDLE, nullptr));
  ASSERT_TRUE(::SetStdHandle(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE));
  WinProcess process;
  process.printLine("nowhere");
  process.printError("nowhere");
  ::SetStdHandle(STD_OUTPUT_HANDLE, out);
  ::SetStdHandle(STD_ERROR_HANDLE, err);
}

// Wine accepts the identity and forgets it; Windows gives it back.
TEST(WinWindowsTest, TheProcessTakesTheApplicationIdentityGiven) {
  WinWindows windows;
  windows.setProcessAppId("Hollisfen.Voskari.Test");
  using Get = HRESULT WINAPI(PWSTR*);
  auto get = reinterpret_cast<Get*>(reinterpret_cast<void*>(::GetProcAddress(
      ::GetModuleHandleW(L"shell32.dll"), "GetCurrentProcessExplicitAppUserModelID")));
  PWSTR id = nullptr;
  if (get && SUCCEEDED(get(&id)) && id) {
    std::string kept = toUtf8(id);
    ::CoTaskMemFree(id);
    EXPECT_EQ(kept, "Hollisfen.Voskari.Test");
  }
}

}  // namespace
}  // namespace vsk
