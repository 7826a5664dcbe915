/*
 * Runs the tray without a desktop. TrayFixture joins a Tray to a fake port, fake toasts, a store
 * and a wake queue; runTray hands its event receiver to the port, and the tests then act as the
 * window by calling the handlers on it. Notifications and refreshes asked for from outside are
 * only posted, and reach the icon when a test calls deliver.
 */
#include "desktop/tray.h"

#include <gtest/gtest.h>

#include "unit/fakes.h"

namespace vsk {
namespace {

using Strings = std::vector<std::string>;

// A tray whose calls are written down; posted messages wait in `posted` until
// the test delivers them, as the message loop would.
class FakeTray final : public TrayPort {
 public:
  // Null until createTrayWindow runs, so a test must call run before it raises an event.
  TrayEvents* events = nullptr;
  bool makeWindow = true;
  bool addWorks = true;
  int menuChoice = 0;
  Strings calls;
  std::vector<uint32_t> posted;
  std::vector<TrayMenuItem> lastMenu;

  uintptr_t createTrayWindow(TrayEvents& e) override {
    // Set even when the window is then refused, so a test can play both outcomes.
    events = &e;
    // 7 here and 9 for the owner window are merely different, to tell the two apart; 0 means no
    // window.
    return makeWindow ? 7 : 0;
  }
  uintptr_t createOwnerWindow() override { return 9; }
  bool addIcon(uintptr_t w, const TrayIcon& icon) override {
    calls.push_back("add " + std::to_string(w) + " " + icon.tip);
    return addWorks;
  }
  bool modifyIcon(uintptr_t, const TrayIcon& icon) override {
    // Balloons and tip changes both arrive as a modification of the icon, so the balloon flag
    // decides how the call is written down.
    calls.push_back(icon.balloon ? "balloon " + icon.title + ": " + icon.text
                                 : "modify " + icon.tip);
    return true;
  }
  bool deleteIcon(uintptr_t, const TrayIcon&) override {
    calls.push_back("delete");
    return true;
  }
  void post(uintptr_t, uint32_t message) override { posted.push_back(message); }
  int showMenu(uintptr_t, const std::vector<TrayMenuItem>& items) override {
    lastMenu = items;
    return menuChoice;
  }
  // Returns at once, so runTray comes back and the test itself can play the messages.
  void runMessageLoop() override {}

  // Hands the posted messages to the window, as the loop does.
  void deliver() {
    // Empties the list before any handler runs. A message posted by a handler then waits for the
    // next delivery and cannot disturb the loop.
    auto messages = std::exchange(posted, {});
    for (uint32_t m : messages) {
      if (m == kTrayRefresh) events->onRefresh();
      if (m == kTrayNotify) events->onNotify();
    }
  }
};

class FakeToasts final : public NoticePort {
 public:
  Strings shown;
  void showNotice(const std::string& title, const std::string& text) override {
    shown.push_back(title + ": " + text);
  }
};

State linkedAs(std::string user, bool allowRemote = true) {
  State s;
  s.Linked = true;
  s.UserName = std::move(user);
  s.Settings.AllowRemote = allowRemote;
  return s;
}

TEST(TrayTip, FirstMatchWins) {
  struct Row {
    const char* name;
    State state;
    const char* conn;
    const char* tip;
  };
  // The rows follow the order of the checks: a missing link beats a connected state, and a pause
  // beats an offline one.
  const Row rows[] = {
      {"not linked, whatever else", State{}, "connected",
       "Voskari \u2014 not linked (click to log in)"},
      {"paused before the connection", linkedAs("Ann", false), "offline",
       "Voskari \u2014 remote control paused"},
      {"connecting", linkedAs("Ann"), "offline", "Voskari \u2014 connecting\u2026"},
      {"starting counts as connecting", linkedAs("Ann"), "starting",
       "Voskari \u2014 connecting\u2026"},
      {"connected", linkedAs("Ann"), "connected", "Voskari \u2014 connected as Ann"},
  };
  for (const auto& r : rows) EXPECT_EQ(trayTip(r.state, r.conn), r.tip) << r.name;
}

TEST(TrayMenu, EntriesPerState) {
  auto texts = [](const State& s) {
    Strings out;
    for (const auto& item : trayMenu(s)) out.push_back(std::to_string(item.id) + " " + item.text);
    return out;
  };
  // The entry with id 0 and no text is the separator. Without a link there is nothing to pause, so
  // entry 2 is missing.
  EXPECT_EQ(texts(State{}), (Strings{"1 Open Voskari", "3 Open the website dashboard", "0 ",
                                     "4 Quit (stop remote control)"}));
  EXPECT_EQ(texts(linkedAs("Ann")),
            (Strings{"1 Open Voskari", "3 Open the website dashboard", "2 Pause remote control",
                     "0 ", "4 Quit (stop remote control)"}));
  EXPECT_EQ(texts(linkedAs("Ann", false))[2], "2 Resume remote control");
}

// The tray comes last because members are built in the order they are declared, and it is given
// the ones above it.
struct TrayFixture : test::StoreFixture {
  FakeTray port;
  FakeToasts toasts;
  std::string conn = "connected";
  WakeQueue wake{clock};
  Strings started;
  // The last argument runs a task on the spot instead of on another thread, so its effects are
  // there when the handler returns.
  Tray tray{{port, toasts, store, [this] { return conn; }, wake,
             [this](std::function<void()> task) { task(); }}};

  void run() {
    tray.runTray({.openApp = [this] { started.push_back("app"); },
                  .openDashboard = [this] { started.push_back("dashboard"); },
                  .quit = [this] { started.push_back("quit"); }});
  }
  void link(bool allowRemote = true) {
    (void)store.withState([&](State& s) { s = linkedAs("Ann", allowRemote); });
  }
};

TEST(Tray, NotificationsBeforeTheWindowAreStandAloneAndAfterItBalloonsInOrder) {
  TrayFixture f;
  f.tray.notify("Voskari", "early");
  EXPECT_EQ(f.toasts.shown, (Strings{"Voskari: early"}));

  f.run();
  f.tray.notify("A", "1");
  f.tray.notify("B", "2");
  f.tray.notify("C", "3");
  // The one call so far is the adding of the icon; the three notifications are merely posted.
  EXPECT_TRUE(f.port.calls.size() == 1) << "balloons wait for the window's thread";
  f.port.deliver();
  EXPECT_EQ(f.port.calls, (Strings{"add 7 Voskari \u2014 not linked (click to log in)",
                                   "balloon A: 1", "balloon B: 2", "balloon C: 3"}));
  EXPECT_EQ(f.toasts.shown.size(), 1u);
}

TEST(Tray, ExplorerRestartAddsTheIconAgainWithQueuedNotificationsKept) {
  TrayFixture f;
  f.port.addWorks = false;  // no taskbar yet
  f.run();
  f.tray.notify("A", "queued");
  f.tray.trayUpdate();
  f.port.deliver();
  f.tray.removeTray();
  // The balloon is still handed over although adding failed, but neither the refresh nor the
  // removal reaches the port.
  EXPECT_EQ(f.port.calls,
            (Strings{"add 7 Voskari \u2014 not linked (click to log in)", "balloon A: queued"}))
      << "no refresh or removal while the icon is not there";

  f.port.addWorks = true;
  f.port.events->onTaskbarCreated();
  f.port.addWorks = false;  // a taskbar that kept the icon refuses a second add
  // The refused add must not make the tray believe its icon is gone; the modify and the delete
  // that follow show that it does not.
  f.port.events->onTaskbarCreated();
  f.tray.trayUpdate();
  f.port.deliver();
  f.tray.removeTray();
  EXPECT_EQ(f.port.calls.back(), "delete");
  EXPECT_EQ(f.port.calls[f.port.calls.size() - 2],
            "modify Voskari \u2014 not linked (click to log in)");
}

TEST(Tray, ClicksOpenTheAppAndTheMenuActs) {
  TrayFixture f;
  f.link();
  f.run();
  f.port.events->onIconEvent(kLeftButtonUp);
  f.port.events->onIconEvent(kLeftButtonDouble);
  f.port.events->onIconEvent(0x200);  // mouse move: nothing
  EXPECT_EQ(f.started, (Strings{"app", "app"}));

  struct Row {
    int chosen;
    const char* started;
  };
  for (Row r : {Row{kMenuOpen, "app"}, Row{kMenuDashboard, "dashboard"}, Row{kMenuQuit, "quit"}}) {
    f.started.clear();
    f.port.menuChoice = r.chosen;
    f.port.events->onIconEvent(kRightButtonUp);
    EXPECT_EQ(f.started, (Strings{r.started}));
  }
  f.started.clear();
  f.port.menuChoice = 0;
  f.port.events->onIconEvent(kContextMenuEvent);
  // Neither 0, nothing chosen, nor -1 may start an action.
  f.port.menuChoice = -1;  // no menu could be made
  f.port.events->onIconEvent(kContextMenuEvent);
  EXPECT_TRUE(f.started.empty());
}

TEST(Tray, PauseFromTheMenuFlipsAtOnceWakesTheLoopAndChangesTipAndMenu) {
  TrayFixture f;
  f.link();
  f.run();
  f.port.menuChoice = kMenuPause;
  f.port.events->onIconEvent(kRightButtonUp);
  EXPECT_FALSE(f.store.getState().Settings.AllowRemote);
  // A wait of zero seconds succeeds only if the kick is already there.
  EXPECT_TRUE(f.wake.waitKick(std::chrono::seconds(0)));
  // Nothing was delivered in this test, so the handler changes the tip itself and does not go
  // through a posted refresh.
  EXPECT_EQ(f.port.calls.back(), "modify Voskari \u2014 remote control paused");
  EXPECT_TRUE(f.store.getState().Log.empty()) << "the pause writes no log row";

  // The choice is still the pause entry. The menu is built before the choice acts, so it reads
  // "Resume", and choosing it then switches remote control back on.
  f.port.events->onIconEvent(kRightButtonUp);
  EXPECT_EQ(f.port.lastMenu[2].text, "Resume remote control");
  EXPECT_TRUE(f.store.getState().Settings.AllowRemote);
}

TEST(Tray, OwnerWindowIsTheTrayOrTheHiddenWindowOfARunWithoutTray) {
  TrayFixture f;
  EXPECT_EQ(f.tray.ownerWindow(), 0u);
  f.tray.runWithoutTray();
  EXPECT_EQ(f.tray.ownerWindow(), 9u);
  f.tray.notify("A", "1");
  EXPECT_EQ(f.toasts.shown, (Strings{"A: 1"})) << "no tray: stand-alone";

  TrayFixture g;
  g.run();
  EXPECT_EQ(g.tray.ownerWindow(), 7u);

  // When the window cannot be made there is no owner window either, and notifications go to the
  // stand-alone form as if no tray had been started.
  TrayFixture h;
  h.port.makeWindow = false;
  h.run();
  EXPECT_EQ(h.tray.ownerWindow(), 0u);
  h.tray.notify("A", "1");
  EXPECT_EQ(h.toasts.shown.size(), 1u);
}

}  // namespace
}  // namespace vsk
