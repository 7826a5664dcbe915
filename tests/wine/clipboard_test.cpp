// The clipboard port under Wine. The wine tests run without an X display, so
// the clipboard is Wine's own and never the real user's.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "controls/clipboard.h"
#include "os/win/clipboard.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

// A message-only window of this test, as the clipboard's owner.
class OwnerWindow {
 public:
  OwnerWindow()
      : hwnd_(::CreateWindowExW(0, L"STATIC", L"vsk-clipboard-owner", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, nullptr, nullptr)) {}
  ~OwnerWindow() {
    if (hwnd_) ::DestroyWindow(hwnd_);
  }
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

std::wstring clipboardNow(HWND owner) {
  if (!::OpenClipboard(owner)) return L"(cannot open)";
  std::wstring text = L"(no text)";
  if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(::GlobalLock(h))) {
      text = p;
      ::GlobalUnlock(h);
    }
  }
  ::CloseClipboard();
  return text;
}

TEST(WinClipboardTest, TextArrivesWithWindowsLineEnds) {
  OwnerWindow owner;
  ASSERT_TRUE(owner.get()) << "CreateWindowExW: " << ::GetLastError();
  WinClipboard port;
  SystemClock clock;
  Clipboard clipboard(port, clock, [&] { return reinterpret_cast<uintptr_t>(owner.get()); });
  for (const std::string& text : {std::string("a\r\nb\nc\r"), std::string(5000, 'x'),
                                  std::string("Gr\xc3\xbc\xc3\x9f"
                                              "e \xe2\x80\x94 ok")}) {
    auto r = clipboard.ctlClipboard(text);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(clipboardNow(owner.get()), toWide(clipboardText(text)));
  }
}

TEST(WinClipboardTest, AHeldClipboardIsBusy) {
  OwnerWindow owner, other;
  ASSERT_TRUE(owner.get() && other.get());
  ASSERT_TRUE(::OpenClipboard(other.get()));
  WinClipboard port;
  SystemClock clock;
  Clipboard clipboard(port, clock, [&] { return reinterpret_cast<uintptr_t>(owner.get()); });
  auto r = clipboard.ctlClipboard("x");
  ::CloseClipboard();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "another program is using the clipboard");
}

// Run by agent_site.sh after Voskari.exe put VSK_EXPECT_CLIPBOARD's text on the
// clipboard for a command from the website; skipped in the other runs.
TEST(AgentClipboard, HoldsWhatTheWebsiteSent) {
  const char* expected = std::getenv("VSK_EXPECT_CLIPBOARD");
  if (!expected) GTEST_SKIP() << "only after the agent's clipboard.set";
  OwnerWindow reader;
  ASSERT_TRUE(reader.get());
  EXPECT_EQ(clipboardNow(reader.get()), toWide(clipboardText(expected)));
}

}  // namespace
}  // namespace vsk
