// The tray, notifications and message boxes through the real Windows calls,
// under Wine with a virtual display (run by run_display_tests.sh). The tray
// runs its loop on a thread of its own, as the program's main thread does.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/branding.h"
#include "desktop/dialogs.h"
#include "desktop/tray.h"
#include "os/win/com.h"
#include "os/win/tray.h"
#include "os/win/wide.h"
#include "os/win/win.h"
#include "os/win/window.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using Strings = std::vector<std::string>;

// The real tray, with each call's answer written down.
class RecordingTray final : public TrayPort {
 public:
  uintptr_t createTrayWindow(TrayEvents& events) override {
    uintptr_t w = real_.createTrayWindow(events);
    note("window " + std::string(w ? "made" : "failed"));
    return w;
  }
  uintptr_t createOwnerWindow() override { return real_.createOwnerWindow(); }
  bool addIcon(uintptr_t w, const TrayIcon& icon) override {
    return note("add", real_.addIcon(w, icon));
  }
  bool modifyIcon(uintptr_t w, const TrayIcon& icon) override {
    bool ok = real_.modifyIcon(w, icon);
    return note(icon.balloon ? "balloon " + icon.title : "modify", ok);
  }
  bool deleteIcon(uintptr_t w, const TrayIcon& icon) override {
    return note("delete", real_.deleteIcon(w, icon));
  }
  void post(uintptr_t w, uint32_t m) override { real_.post(w, m); }
  int showMenu(uintptr_t w, const std::vector<TrayMenuItem>& items) override {
    int chosen = real_.showMenu(w, items);
    note("menu of " + std::to_string(items.size()) + ": " + std::to_string(chosen));
    return chosen;
  }
  void runMessageLoop() override { real_.runMessageLoop(); }

  Strings waitFor(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_.size() >= n; });
    return calls_;
  }

 private:
  bool note(const std::string& what, bool ok = true) {
    {
      std::lock_guard lock(mu_);
      calls_.push_back(what + (ok ? "" : " FAILED"));
    }
    cv_.notify_all();
    return ok;
  }
  WinTray real_;
  std::mutex mu_;
  std::condition_variable cv_;
  Strings calls_;
};

class NoToasts final : public NoticePort {
 public:
  void showNotice(const std::string&, const std::string&) override { ADD_FAILURE(); }
};

// Writes a marker beside the test's screenshot file and waits for the script
// to have taken the picture, when the script asks for one.
void screenshotPause(const char* name) {
  const char* dir = std::getenv("VSK_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  std::string windows = std::string("Z:") + dir;
  for (auto& c : windows) {
    if (c == '/') c = '\\';
  }
  std::filesystem::path base(toWide(windows));
  std::filesystem::path ready = base / (std::string(name) + ".ready");
  std::filesystem::path taken = base / (std::string(name) + ".taken");
  { std::ofstream(ready) << "ready"; }
  for (int i = 0; i < 100 && !std::filesystem::exists(taken); ++i) ::Sleep(100);
}

TEST(DisplayTrayTest, IconComesAndGoesAndNotificationsArePostedInOrder) {
  test::StoreFixture s;
  WakeQueue wake{s.clock};
  RecordingTray port;
  NoToasts toasts;
  Tray tray(
      {port, toasts, s.store, [] { return std::string("connected"); }, wake, detachedThreads()});
  std::thread loop([&] { tray.runTray({}); });

  ASSERT_EQ(port.waitFor(2), (Strings{"window made", "add"}));
  HWND window = reinterpret_cast<HWND>(tray.ownerWindow());
  ASSERT_NE(window, nullptr);
  wchar_t cls[64] = {};
  ::GetClassNameW(window, cls, 64);
  EXPECT_STREQ(cls, L"VoskariTray");

  tray.notify("Voskari", "First");
  tray.notify("Voskari", "Second");
  tray.notify("Done from the website", "Set volume \u2014 40%");
  EXPECT_EQ(port.waitFor(5), (Strings{"window made", "add", "balloon Voskari", "balloon Voskari",
                                      "balloon Done from the website"}));
  screenshotPause("tray");

  // Explorer restarting: its new taskbar has lost the icons, and the shell tells
  // every window.
  NOTIFYICONDATAW gone{};
  gone.cbSize = sizeof gone;
  gone.hWnd = window;
  gone.uID = 1;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
  ::PostMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  tray.trayUpdate();
  EXPECT_EQ(port.waitFor(7).back(), "modify");
  tray.removeTray();
  auto calls = port.waitFor(8);
  EXPECT_EQ(calls[5], "add");
  EXPECT_EQ(calls.back(), "delete");

  ::PostMessageW(window, WM_QUIT, 0, 0);
  loop.join();
}

// The icon's menu once it shows, or null after 10 s.
HWND shownMenu() {
  for (int i = 0; i < 200; ++i) {
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (menu && ::IsWindowVisible(menu)) return menu;
    ::Sleep(50);
  }
  return nullptr;
}

void press(HWND window, UINT key) {
  ::PostMessageW(window, WM_KEYDOWN, key, 1);
  ::PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

// The shell reports clicks on the icon with the tray's callback message; the
// test then works the menu with the keyboard, as a person may.
TEST(DisplayTrayTest, ClicksOnTheIconOpenTheAppOrTheMenuWhoseEntriesWork) {
  test::StoreFixture s;
  ASSERT_TRUE(s.store.withState([](State& st) { st.Linked = true; }));
  RecordingTray port;
  NoToasts toasts;
  WakeQueue wake{s.clock};
  std::atomic<int> opened{0};
  Tray tray(
      {port, toasts, s.store, [] { return std::string("connected"); }, wake, test::inlineTasks()});
  std::thread loop(
      [&] { tray.runTray({.openApp = [&] { ++opened; }, .openDashboard = {}, .quit = {}}); });
  ASSERT_EQ(port.waitFor(2), (Strings{"window made", "add"}));
  HWND window = reinterpret_cast<HWND>(tray.ownerWindow());

  ::PostMessageW(window, kTrayCallback, 1, kLeftButtonUp);
  ::PostMessageW(window, kTrayCallback, 1, kRightButtonUp);
  HWND menu = shownMenu();
  ASSERT_NE(menu, nullptr) << "no menu after a right click";
  press(menu, VK_ESCAPE);
  EXPECT_EQ(port.waitFor(3).back(), "menu of 5: 0");  // closed, nothing chosen
  EXPECT_EQ(opened, 1);

  // Open, the dashboard, then the pause: the third entry.
  ::PostMessageW(window, kTrayCallback, 1, kContextMenuEvent);
  menu = shownMenu();
  ASSERT_NE(menu, nullptr) << "no menu from the keyboard's menu key";
  for (int i = 0; i < 3; ++i) press(menu, VK_DOWN);
  press(menu, VK_RETURN);
  auto calls = port.waitFor(5);
  EXPECT_EQ(calls[3], "menu of 5: " + std::to_string(kMenuPause));
  EXPECT_EQ(calls[4], "modify");  // the tip says paused
  EXPECT_FALSE(s.store.getState().Settings.AllowRemote);

  tray.removeTray();
  ::PostMessageW(window, WM_QUIT, 0, 0);
  loop.join();
}

// Wine's MessageBoxTimeoutW shows the box but lets its time-out pass (Windows
// answers 32000 then): here the test answers in the person's place.
TEST(DisplayDialogsTest, TheQuestionSaysNoIsTheDefaultAndTakesTheButtonPressed) {
  for (int button : {IDNO, IDYES}) {
    WinDialogs dialogs;
    std::optional<bool> answer;
    std::thread asker([&] {
      answer = askUser(dialogs, "Voskari Test", "Shut down this PC?", std::chrono::seconds(60));
    });
    HWND box = nullptr;
    for (int i = 0; i < 200 && !box; ++i) {
      box = ::FindWindowW(L"#32770", L"Voskari Test");
      if (!box) ::Sleep(50);
    }
    ASSERT_NE(box, nullptr) << "no message box appeared";
    wchar_t text[256] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 256);
    EXPECT_EQ(toUtf8(text), "Shut down this PC?\n\n(No answer in 60 seconds = No)");
    ::PostMessageW(box, WM_COMMAND, button, 0);
    asker.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, button == IDYES);
  }
}

// Stand-ins for browser windows: the browser's window class, shown.
HWND browserWindow(const wchar_t* title) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"Chrome_WidgetWin_1";
  ::RegisterClassExW(&wc);  // once per process; a second call fails harmlessly
  HWND w = ::CreateWindowExW(0, L"Chrome_WidgetWin_1", title, WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                             nullptr, nullptr, wc.hInstance, nullptr);
  if (w) ::ShowWindow(w, SW_SHOWNORMAL);
  return w;
}

TEST(DisplayBrandingTest, OurPagesWindowsGetTheProgramsIconsAndOthersNot) {
  HWND ours = browserWindow(L"Settings \u2014 Voskari");
  HWND theirs = browserWindow(L"News - Google Chrome");
  ASSERT_TRUE(ours && theirs);
  WinWindows windows;
  WinCom com;
  SystemClock clock;
  ComWorkers workers{com, clock};
  Branding branding(windows, workers, clock, [&] { return windows.programPath(); });
  EXPECT_TRUE(branding.isOurWindow(reinterpret_cast<uintptr_t>(ours)));
  EXPECT_FALSE(branding.isOurWindow(reinterpret_cast<uintptr_t>(theirs)));
  branding.brandPass();
  EXPECT_NE(::SendMessageW(ours, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(::SendMessageW(ours, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(::SendMessageW(theirs, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_TRUE(windows.programPath().ends_with("voskari_wine_tests.exe"));
  ::DestroyWindow(ours);
  ::DestroyWindow(theirs);
}

}  // namespace
}  // namespace vsk
