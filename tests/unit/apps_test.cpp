// The open app windows and asking an app to close, through a fake desktop.
#include "controls/apps.h"

#include <gtest/gtest.h>

#include <map>

namespace vsk {
namespace {

// The defaults describe a window that passes the visibility, owner, style and cloaking checks, so
// a test that gives just a title and a process id gets a listable one. The further fields each
// serve to knock a window out.
struct Window {
  std::string title;
  uint32_t pid = 0;
  bool visible = true;
  WindowId owner = 0;
  uint64_t exStyle = 0;
  uint32_t cloaked = 0;
};

// Windows by handle, topmost first; processes by id.
class FakeApps final : public AppsPort {
 public:
  std::vector<std::pair<WindowId, Window>> windows;
  std::map<uint32_t, std::string> paths;
  uint32_t self = 77;
  std::vector<WindowId> closed;
  // Counts the walks over the window list, so a test can prove that a request was turned down
  // before any window was looked at.
  int enumerations = 0;

  WindowId add(Window w) {
    // Handles follow the insertion order, 0x1000 and then 0x1001, and are never 0, because an
    // owner of 0 stands for no owner.
    WindowId id = 0x1000 + windows.size();
    windows.emplace_back(id, std::move(w));
    return id;
  }
  const Window& at(WindowId w) {
    for (auto& [id, win] : windows)
      if (id == w) return win;
    // An unknown handle reads as a default window: visible, unowned, untitled, process 0. It is
    // static because a reference to it is returned.
    static const Window kNone;
    return kNone;
  }
  std::vector<WindowId> topLevelWindows() override {
    ++enumerations;
    std::vector<WindowId> out;
    for (auto& [id, w] : windows) out.push_back(id);
    return out;
  }
  bool isVisible(WindowId w) override { return at(w).visible; }
  WindowId owner(WindowId w) override { return at(w).owner; }
  uint64_t exStyle(WindowId w) override { return at(w).exStyle; }
  uint32_t cloaked(WindowId w) override { return at(w).cloaked; }
  std::string title(WindowId w) override { return at(w).title; }
  uint32_t processId(WindowId w) override { return at(w).pid; }
  std::optional<std::string> imagePath(uint32_t pid) override {
    auto it = paths.find(pid);
    // A process without a path here plays one that cannot be opened; the tests use 99 and 12345
    // for that.
    if (it == paths.end()) return std::nullopt;
    return it->second;
  }
  // Only noted down: the window stays in the list, as a close request does not remove it by
  // itself.
  void postClose(WindowId w) override { closed.push_back(w); }
  uint32_t currentProcessId() override { return self; }
};

class AppsTest : public ::testing::Test {
 protected:
  AppsTest() {
    port.paths = {{10, "C:\\Windows\\System32\\notepad.exe"},
                  {20, "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"},
                  {30, "C:\\Program Files\\Zed\\Äpfel.exe"},
                  {40, "C:\\Tools\\Bar.EXE"},
                  {77, "C:\\Users\\u\\Voskari.exe"}};
  }
  FakeApps port;
  // Built from port, so port must stay declared above it; members are initialised in declaration
  // order.
  Apps apps{port};
};

// The names are compared whole and with letter case, so "Program Manager 2" and "voskari" count.
// Our own pages are known by the ending with the long dash, even when nothing stands before it.
TEST(AppTitleTest, WhichTitlesCount) {
  struct Case {
    std::string title;
    bool counts;
  } cases[] = {
      {"Untitled - Notepad", true},
      {"", false},
      {"Program Manager", false},
      {"Program Manager 2", true},
      {"Voskari", false},
      {"voskari", true},
      {"Dashboard \u2014 Voskari", false},
      {"\u2014 Voskari", false},
      {"Dashboard - Voskari", true},  // a plain hyphen is someone else's title
      {"Voskari \u2014 notes", true},
  };
  for (const auto& c : cases) EXPECT_EQ(appTitle(c.title), c.counts) << c.title;
}

TEST(LastPathElementTest, FileNameOfAPath) {
  EXPECT_EQ(lastPathElement("C:\\Windows\\notepad.exe"), "notepad.exe");
  // Both kinds of slash separate, also when mixed in one path. A path that ends in a separator has
  // an empty last element.
  EXPECT_EQ(lastPathElement("\\\\?\\D:/x/y.exe"), "y.exe");
  EXPECT_EQ(lastPathElement("plain.exe"), "plain.exe");
  EXPECT_EQ(lastPathElement("C:\\dir\\"), "");
}

TEST_F(AppsTest, ListsVisibleUnownedUncloakedTitledWindowsSortedByName) {
  WindowId editor = port.add({"Notes - Notepad", 10});
  port.add({"Save As", 10, true, editor});                  // owned dialog
  // The extra bit makes sure that the style is tested as a bit mask and not for equality.
  port.add({"Toolbox", 20, true, 0, kToolWindow | 0x100});  // tool window
  port.add({"Hidden", 20, false});                          // invisible
  port.add({"Calculator", 40, true, 0, 0, 2});              // cloaked
  port.add({"", 20});                                       // untitled
  port.add({"Program Manager", 40});                        // the desktop
  port.add({"Dashboard \u2014 Voskari", 77});               // our own window
  port.add({"Voskari", 77});
  port.add({"Inbox \u2014 Chrome", 20});
  port.add({"Shopping - Notepad", 10});
  // Still listed, with an empty name, which puts it ahead of all the named ones.
  port.add({"Elevated thing", 99});  // process cannot be opened
  port.add({"Bar main", 40});
  port.add({"Zed", 30});
  auto r = apps.ctlApps();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Json::parse(R"([
    {"title": "Elevated thing", "name": "", "pid": 99},
    {"title": "Bar main", "name": "Bar.EXE", "pid": 40},
    {"title": "Inbox — Chrome", "name": "chrome.exe", "pid": 20},
    {"title": "Notes - Notepad", "name": "notepad.exe", "pid": 10},
    {"title": "Shopping - Notepad", "name": "notepad.exe", "pid": 10},
    {"title": "Zed", "name": "Äpfel.exe", "pid": 30}])"));
}

TEST_F(AppsTest, SortIgnoresLetterCaseBeyondAscii) {
  port.paths[50] = "C:\\x\\äpfel2.exe";
  port.paths[60] = "C:\\x\\Apfel.exe";
  port.add({"b", 50});
  port.add({"a", 30});  // Äpfel.exe
  // Added last but expected first: accents are not stripped, so a plain A sorts before both
  // umlauts.
  port.add({"c", 60});
  auto r = apps.ctlApps();
  ASSERT_TRUE(r);
  std::vector<std::string> order;
  for (auto& e : *r) order.push_back(e["name"]);
  EXPECT_EQ(order, (std::vector<std::string>{"Apfel.exe", "Äpfel.exe", "äpfel2.exe"}));
}

TEST_F(AppsTest, AtMostSixtyAfterSorting) {
  for (int i = 0; i < 70; ++i) port.add({"Chrome " + std::to_string(i), 20});
  // There are 72 windows in all. Cutting to sixty before sorting would keep neither of these two,
  // while cutting afterwards keeps the nameless one.
  port.add({"Last notepad", 10});  // sorts after chrome.exe: cut
  port.add({"Nameless", 99});      // sorts first: kept
  auto r = apps.ctlApps();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), kMaxApps);
  EXPECT_EQ((*r)[0]["title"], "Nameless");
  EXPECT_EQ((*r)[1]["title"], "Chrome 0");
  // Equal names keep the window order. Sorting by title as well would put "Chrome 10" right after
  // "Chrome 1" and leave another title in this place.
  EXPECT_EQ((*r)[59]["title"], "Chrome 58");
}

TEST_F(AppsTest, NoAppsIsNullNotAnEmptyArray) {
  port.add({"", 10});
  port.add({"Program Manager", 40});
  auto r = apps.ctlApps();
  ASSERT_TRUE(r);
  // Callers have to expect null in place of a list when every window is filtered out.
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(dumpJSON(Json{{"apps", *r}}), R"({"apps":null})");
}

TEST_F(AppsTest, CloseAsksEveryVisibleUnownedWindowOfTheProcessInOrder) {
  WindowId first = port.add({"Notes - Notepad", 10});
  port.add({"Save As", 10, true, first});  // owned: closes with its owner
  port.add({"Hidden", 10, false});
  port.add({"Chrome", 20});
  // Closing filters less than listing does: visibility and owner matter, while title and style do
  // not. Both windows are asked, topmost first.
  WindowId second = port.add({"", 10, true, 0, kToolWindow});  // untitled tool windows count here
  auto r = apps.ctlCloseApp(10);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "notepad.exe");
  EXPECT_EQ(port.closed, (std::vector<WindowId>{first, second}));
}

TEST_F(AppsTest, CloseFailures) {
  port.add({"Voskari", 77});
  // Process 20 has a path but no visible window, so it alone gets as far as the window list.
  // Process 77 is the program itself, and 12345 has no path.
  port.add({"Hidden", 20, false});
  struct Case {
    int pid;
    std::string error;
    int enumerations;
  } cases[] = {
      {77, kCannotCloseSelf, 0},  // no window is looked at
      {12345, kAppGone, 0},
      {20, kNoAppWindow, 1},
  };
  for (const auto& c : cases) {
    port.enumerations = 0;
    auto r = apps.ctlCloseApp(c.pid);
    ASSERT_FALSE(r) << c.pid;
    EXPECT_EQ(r.error().text, c.error);
    EXPECT_EQ(port.enumerations, c.enumerations) << c.pid;
  }
  EXPECT_TRUE(port.closed.empty());
}

}  // namespace
}  // namespace vsk
