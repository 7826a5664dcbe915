// The notification-area icon: its tip, its menu and what the menu does, and the
// notifications that every other area raises. The Windows window and message
// loop behind it are the TrayPort's; here is only what they show and do.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/notices.h"
#include "base/tasks.h"
#include "core/conn.h"
#include "core/wake.h"
#include "os/ports.h"
#include "os/tray_port.h"
#include "state/state.h"

namespace vsk {

// The menu's entries.
inline constexpr int kMenuOpen = 1;
inline constexpr int kMenuPause = 2;
inline constexpr int kMenuDashboard = 3;
inline constexpr int kMenuQuit = 4;

// The tip: the link, the pause and the connection, first match wins.
std::string trayTip(const State& state, const std::string& conn);
// The menu as it stands for this state, separators as id 0.
std::vector<TrayMenuItem> trayMenu(const State& state);

// What the menu's entries start; each runs as a task of its own.
struct TrayActions {
  std::function<void()> openApp;        // the app window
  std::function<void()> openDashboard;  // the website's dashboard in the browser
  std::function<void()> quit;
};

struct TrayDeps {
  TrayPort& port;
  NoticePort& toasts;  // notifications while there is no tray window
  StateStore& store;
  std::function<std::string()> conn;  // the connection state's name
  WakeQueue& wake;
  Spawn spawn;
};

class Tray final : public Notices, private TrayEvents {
 public:
  explicit Tray(TrayDeps deps) : d_(std::move(deps)) {}

  // Makes the tray window and icon on the calling thread, which must then run
  // runLoop(); false when there is no window. The program opens its window
  // before its other threads start: the first window brings up the display
  // driver, and a DLL loaded by another thread at that moment can wait on it
  // while holding the loader lock that the driver's start needs.
  bool openTray(TrayActions actions);
  // A run without a tray: a hidden window of its own, so that what needs an
  // owner window (the clipboard) still works. Notifications stay stand-alone.
  void openWithoutTray();
  // The message loop of the window opened above, until it ends.
  void runLoop();
  // openTray (or openWithoutTray) and runLoop in one.
  void runTray(TrayActions actions);
  void runWithoutTray();

  // Notices: from any thread.
  void notify(const std::string& title, const std::string& text) override;
  void trayUpdate() override;

  // Rebuilds the tip at once; on the tray's thread.
  void trayRefresh();
  // Takes the icon away; from any thread (quitting).
  void removeTray();
  // The window that owns what the program puts on the clipboard: the tray
  // window, or the hidden one of a run without a tray; 0 while there is none.
  uintptr_t ownerWindow() const;

 private:
  void onIconEvent(uint32_t event) override;
  void onRefresh() override { trayRefresh(); }
  void onNotify() override;
  void onTaskbarCreated() override;
  void showMenu();
  TrayIcon iconNow();
  uintptr_t trayWindow() const;

  TrayDeps d_;
  TrayActions actions_;  // set before the loop starts, read on its thread only

  // The tray lock: the window handles and the queue only; nothing else is
  // taken while it is held.
  mutable std::mutex mu_;
  uintptr_t window_ = 0;                 // the tray window; 0 when there is none
  uintptr_t owner_ = 0;                  // the hidden window of a run without a tray
  std::atomic<bool> iconAdded_ = false;  // the last add of the icon succeeded
  std::deque<std::pair<std::string, std::string>> queue_;
};

}  // namespace vsk
