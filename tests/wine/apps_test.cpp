// The open app windows over the real user32 calls (under Wine with a virtual
// display here, run_display_tests.sh): windows this test makes, and a second
// copy of this program with a window of its own that is asked to close.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controls/apps.h"
#include "os/win/apps.h"
#include "os/win/wide.h"
#include "os/win/win.h"
#include "wine/self_path.h"

namespace vsk {
namespace {

// This program started with this variable opens one window with the variable's
// text as its title (hidden when VSK_WINE_WINDOW_HIDDEN is set) and ends when the
// window is closed.
constexpr wchar_t kWindowVar[] = L"VSK_WINE_WINDOW_TITLE";
constexpr wchar_t kClass[] = L"VskWineTestWindow";

// A close request falls through to DefWindowProcW, which destroys the window. The WM_DESTROY that
// follows posts WM_QUIT, and that ends the child's message loop.
LRESULT CALLBACK windowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) ::PostQuitMessage(0);
  return ::DefWindowProcW(w, msg, wp, lp);
}

void registerClass() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  ::RegisterClassW(&wc);
}

// Since the style is overlapped, the owner argument makes an owned window, not a child window.
// SW_SHOWNOACTIVATE shows it without taking the focus.
HWND makeWindow(const std::wstring& title, bool visible, DWORD exStyle = 0, HWND owner = nullptr) {
  HWND w = ::CreateWindowExW(exStyle, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                             owner, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (w && visible) ::ShowWindow(w, SW_SHOWNOACTIVATE);
  return w;
}

// Runs as a static initializer, before main and so before any test. In a child process it leaves
// through ExitProcess, so no tests run there; in a normal run the variable is absent and it just
// yields false.
const bool kWindowChild = [] {
  wchar_t title[512];
  DWORD n = ::GetEnvironmentVariableW(kWindowVar, title, 512);
  // A buffer that is too small makes the call return the size needed, so 512 or more means the
  // title was not read. An empty title gives 0. Only 1 to 511 characters make this process a
  // window child.
  if (n == 0 || n >= 512) return false;
  registerClass();
  bool hidden = ::GetEnvironmentVariableW(L"VSK_WINE_WINDOW_HIDDEN", nullptr, 0) > 0;
  if (!makeWindow(title, !hidden)) ::ExitProcess(2);
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  ::ExitProcess(0);
}();

std::string selfName() {
  return lastPathElement(toUtf8(test::selfPath().wstring()));
}

class WinAppsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerClass(); }
  void TearDown() override {
    // Destroying an owner also destroys the windows it owns, so a later call for one of those just
    // fails on a dead handle.
    for (HWND w : made_) ::DestroyWindow(w);
  }
  HWND make(const std::wstring& title, bool visible = true, DWORD exStyle = 0,
            HWND owner = nullptr) {
    HWND w = makeWindow(title, visible, exStyle, owner);
    EXPECT_NE(w, nullptr) << "no window: is there a display?";
    made_.push_back(w);
    return w;
  }
  // The listed apps of this process.
  std::vector<Json> mine(const Json& apps) {
    // Other programs may have windows on the same display, so only entries with this process's id
    // count. Anything but an array gives an empty list.
    std::vector<Json> out;
    if (apps.is_array())
      for (const auto& a : apps)
        if (a["pid"] == ::GetCurrentProcessId()) out.push_back(a);
    return out;
  }

  // Must stay declared before apps, which is constructed from it.
  WinApps port;
  Apps apps{port};
  std::vector<HWND> made_;
};

TEST_F(WinAppsTest, OnlyVisibleUnownedTitledAppWindowsAreListedWithTheirProgram) {
  EXPECT_EQ(apps.processName(::GetCurrentProcessId()), selfName());
  EXPECT_EQ(apps.processName(0xFFFFFFF0u), "");

  HWND main = make(L"First window");
  make(L"Owned dialog", true, 0, main);
  make(L"Tool palette", true, WS_EX_TOOLWINDOW);
  make(L"Invisible", false);
  make(L"");
  make(L"Voskari");
  make(L"Dashboard \u2014 Voskari");
  // Expected back cut to 255 characters.
  make(std::wstring(300, L'T'));
  // The unpaired surrogate has no UTF-8 form and is expected back as U+FFFD, the bytes EF BF BD.
  make(std::wstring(L"Bad \xD800 half"));
  make(L"Second window");
  auto r = apps.ctlApps();
  ASSERT_TRUE(r);
  std::vector<std::string> titles;
  for (const auto& a : mine(*r)) {
    EXPECT_EQ(a["name"], selfName());
    titles.push_back(a["title"]);
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Bad \xEF\xBF\xBD half", "First window",
                                              "Second window", std::string(255, 'T')}));
}

// Starts this program again with a window of its own.
class WindowChild {
 public:
  // The child inherits this process's environment, so the variables are set just before it starts
  // and cleared right after; left set, they would reach the next child too. If the start fails,
  // pid stays 0 and process_ null.
  explicit WindowChild(const std::wstring& title, bool hidden = false) {
    ::SetEnvironmentVariableW(kWindowVar, title.c_str());
    if (hidden) ::SetEnvironmentVariableW(L"VSK_WINE_WINDOW_HIDDEN", L"1");
    std::wstring exe = test::selfPath().wstring();
    // CreateProcessW may write to its command line, so it gets a mutable string.
    std::wstring cmd = quoteArg(exe);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                         &pi)) {
      process_ = pi.hProcess;
      pid = pi.dwProcessId;
      ::CloseHandle(pi.hThread);
    }
    ::SetEnvironmentVariableW(kWindowVar, nullptr);
    ::SetEnvironmentVariableW(L"VSK_WINE_WINDOW_HIDDEN", nullptr);
  }
  ~WindowChild() {
    // A child that was never closed, such as the hidden one, would otherwise wait in its message
    // loop forever.
    if (process_ && ::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
      ::TerminateProcess(process_, 1);
    if (process_) ::CloseHandle(process_);
  }
  // Waits up to 20 s until the child's window exists.
  bool windowUp(WinApps& port) {
    for (int i = 0; i < 200; ++i) {
      // Any top-level window of the child counts, visible or not; the hidden child is awaited this
      // way too.
      for (WindowId w : port.topLevelWindows())
        if (port.processId(w) == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool ended(DWORD ms) { return process_ && ::WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }

  DWORD pid = 0;

 private:
  HANDLE process_ = nullptr;
};

TEST_F(WinAppsTest, AnotherProgramIsAskedToCloseAndDoes) {
  WindowChild child(L"Child to close");
  ASSERT_NE(child.pid, 0u);
  ASSERT_TRUE(child.windowUp(port));
  auto r = apps.ctlCloseApp(static_cast<int>(child.pid));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, selfName());
  // Checked before the destructor runs, which would end the child by force.
  EXPECT_TRUE(child.ended(20000));
}

TEST_F(WinAppsTest, CloseFailures) {
  auto self = apps.ctlCloseApp(static_cast<int>(::GetCurrentProcessId()));
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().text, kCannotCloseSelf);

  WindowChild hidden(L"Hidden child", true);
  ASSERT_NE(hidden.pid, 0u);
  // With the window known to exist, the error below comes from its being hidden, not from a child
  // still starting.
  ASSERT_TRUE(hidden.windowUp(port));
  auto r = apps.ctlCloseApp(static_cast<int>(hidden.pid));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, kNoAppWindow);
  // A wait of zero only polls: the refused close must leave the child running.
  EXPECT_FALSE(hidden.ended(0));
}

}  // namespace
}  // namespace vsk
