/*
 * Checks which window titles count as the program's own and what a branding pass does to the
 * top-level windows. A scripted window list stands behind the port, and what the pass sets on a
 * window is recorded as a line of text, so the test compares both the actions and their order.
 * Both passes use one Branding object, because what it remembers from the first decides what the
 * second does.
 */
#include "desktop/branding.h"

#include <gtest/gtest.h>

#include <map>

#include "unit/fakes.h"

namespace vsk {
namespace {

struct FakeWindow {
  bool visible;
  std::string cls, title;
};

class FakeWindows final : public WindowPort {
 public:
  // Sorted by handle, so windows are listed, and their calls recorded, in a fixed order.
  std::map<uintptr_t, FakeWindow> windows;
  std::vector<std::string> calls;
  // What setProperties returns; the call is recorded either way.
  bool storeWorks = true;
  void setProcessAppId(const std::string& id) override { calls.push_back("app id " + id); }
  std::vector<uintptr_t> topWindows() override {
    std::vector<uintptr_t> out;
    for (auto& [w, _] : windows) out.push_back(w);
    return out;
  }
  bool isVisible(uintptr_t w) override { return windows[w].visible; }
  std::string className(uintptr_t w) override { return windows[w].cls; }
  std::string title(uintptr_t w) override { return windows[w].title; }
  bool setProperties(uintptr_t w,
                     const std::vector<std::pair<uint32_t, std::string>>& props) override {
    std::string line = "props " + std::to_string(w);
    for (auto& [id, text] : props) line += " " + std::to_string(id) + "=" + text;
    calls.push_back(line);
    return storeWorks;
  }
  bool setIcons(uintptr_t w) override {
    calls.push_back("icons " + std::to_string(w));
    return true;
  }
  std::string programPath() override { return "C:\\P\\Voskari.exe"; }
};

class NoCom final : public ComPort {
 public:
  HResult enterApartment() override { return kOk; }
  void leaveApartment() override {}
};

TEST(Branding, TitlesOfOurPages) {
  const std::pair<const char*, bool> rows[] = {
      {"Voskari", true},
      {"Voskari Setup", true},
      {"Settings \u2014 Voskari", true},
      {"\u2014 Voskari", false},  // the space before the dash is part of it
      {"Voskari Setup 2", false},
      {"Voskari - Google Chrome", false},
      {"Settings - Voskari", false},
      {"voskari", false},
      {"", false},
  };
  for (auto [title, ours] : rows) EXPECT_EQ(isOurTitle(title), ours) << title;
}

TEST(Branding, NewWindowsOfOursAreBrandedOnceThenOnlyGetTheirIcons) {
  FakeWindows windows;
  windows.windows = {{1, {true, "Chrome_WidgetWin_1", "Voskari"}},
                     {2, {false, "Chrome_WidgetWin_1", "Voskari"}},  // hidden
                     {3, {true, "Chrome_WidgetWin_0", "Voskari"}},   // another class
                     {4, {true, "Chrome_WidgetWin_1", "News - Chrome"}}};
  NoCom com;
  SystemClock comClock;
  ComWorkers workers{com, comClock};
  test::FakeClock clock;
  Branding b(windows, workers, clock, [&windows] { return windows.programPath(); });
  b.brandPass();
  EXPECT_EQ(windows.calls,
            (std::vector<std::string>{"props 1 5=Hollisfen.Voskari 2=\"C:\\P\\Voskari.exe\" "
                                      "3=C:\\P\\Voskari.exe,0 4=Voskari",
                                      "icons 1"}));
  windows.calls.clear();
  // Window 1 was branded in the first pass and should get just its icons now, while window 5 is
  // new and should get its properties first.
  windows.windows[5] = {true, "Chrome_WidgetWin_1", "Voskari Setup"};
  windows.storeWorks = false;  // the icons are still set
  b.brandPass();
  // The middle line is compared with itself, so this checks the number of calls and the two icon
  // lines. The next check looks at how the middle one starts.
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"icons 1", windows.calls[1], "icons 5"}));
  EXPECT_TRUE(windows.calls[1].starts_with("props 5 "));
}

}  // namespace
}  // namespace vsk
