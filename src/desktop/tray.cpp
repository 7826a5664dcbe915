/*
 * Turns the program's state into a tray icon, a tip and a menu, and turns clicks on them into
 * spawned tasks. Tip and menu are built afresh from the state store on each use, so neither is
 * kept here. While there is a tray window, notify() and trayUpdate() only post a message to it,
 * and the event handlers then do the drawing. Opening must come before runLoop(), and mu_ guards
 * the handles and the queue that the threads share.
 */
#include "desktop/tray.h"

#include "base/ignore.h"

namespace vsk {

std::string trayTip(const State& state, const std::string& conn) {
  if (!state.Linked) return "Voskari \u2014 not linked (click to log in)";
  if (!state.Settings.AllowRemote) return "Voskari \u2014 remote control paused";
  // Any name but exactly "connected" counts as connecting; a linked but paused PC never gets this
  // far.
  if (conn != "connected") return "Voskari \u2014 connecting\u2026";
  return "Voskari \u2014 connected as " + state.UserName;
}

std::vector<TrayMenuItem> trayMenu(const State& state) {
  std::vector<TrayMenuItem> items{{kMenuOpen, "Open Voskari"},
                                  {kMenuDashboard, "Open the website dashboard"}};
  if (state.Linked) {
    items.push_back({kMenuPause, state.Settings.AllowRemote ? "Pause remote control"
                                                            : "Resume remote control"});
  }
  items.push_back({0, ""});
  items.push_back({kMenuQuit, "Quit (stop remote control)"});
  return items;
}

TrayIcon Tray::iconNow() {
  TrayIcon icon;
  // Fetched before the read starts, so that the caller's function never runs inside the store's
  // callback.
  const std::string conn = d_.conn();
  // Asked on every poll: the record is read in place, not copied.
  d_.store.readState([&](const State& s) { icon.tip = trayTip(s, conn); });
  return icon;
}

bool Tray::openTray(TrayActions actions) {
  // Stored before the window exists, because its events read actions_ without a lock.
  actions_ = std::move(actions);
  uintptr_t window = d_.port.createTrayWindow(*this);
  if (!window) return false;
  {
    std::lock_guard lock(mu_);
    window_ = window;
  }
  // A failed add still leaves a working window; onTaskbarCreated() can add the icon later.
  iconAdded_ = d_.port.addIcon(window, iconNow());
  return true;
}

void Tray::openWithoutTray() {
  uintptr_t owner = d_.port.createOwnerWindow();
  std::lock_guard lock(mu_);
  owner_ = owner;
}

void Tray::runLoop() {
  d_.port.runMessageLoop();
}

void Tray::runTray(TrayActions actions) {
  if (openTray(std::move(actions))) runLoop();
}

void Tray::runWithoutTray() {
  openWithoutTray();
  runLoop();
}

uintptr_t Tray::trayWindow() const {
  std::lock_guard lock(mu_);
  return window_;
}

uintptr_t Tray::ownerWindow() const {
  std::lock_guard lock(mu_);
  return window_ ? window_ : owner_;
}

void Tray::notify(const std::string& title, const std::string& text) {
  uintptr_t window;
  {
    std::lock_guard lock(mu_);
    window = window_;
    // Queued only when there is a window to drain it; otherwise the text goes straight to the
    // toasts.
    if (window) queue_.emplace_back(title, text);
  }
  if (window) {
    d_.port.post(window, kTrayNotify);
  } else {
    d_.toasts.showNotice(title, text);
  }
}

void Tray::trayUpdate() {
  if (uintptr_t window = trayWindow()) d_.port.post(window, kTrayRefresh);
}

void Tray::trayRefresh() {
  if (iconAdded_) ignore(d_.port.modifyIcon(trayWindow(), iconNow()), "refreshing the tray icon");
}

void Tray::removeTray() {
  uintptr_t window = trayWindow();
  if (window && iconAdded_) ignore(d_.port.deleteIcon(window, iconNow()), "removing the tray icon");
}

void Tray::onNotify() {
  std::deque<std::pair<std::string, std::string>> shown;
  uintptr_t window;
  {
    std::lock_guard lock(mu_);
    // Takes the whole queue at once, so that the port is called without the lock. Two notices
    // queued before the first message is handled are both shown then, and the second message finds
    // nothing.
    shown.swap(queue_);
    window = window_;
  }
  for (auto& [title, text] : shown) {
    TrayIcon icon = iconNow();
    icon.balloon = true;
    icon.title = std::move(title);
    icon.text = std::move(text);
    ignore(d_.port.modifyIcon(window, icon), "showing a notification");
  }
}

void Tray::onTaskbarCreated() {
  // A new taskbar has no icons; one that kept ours refuses a second add, and the
  // icon is then still there to refresh and remove.
  const uintptr_t window = trayWindow();
  const TrayIcon icon = iconNow();
  iconAdded_ = d_.port.addIcon(window, icon) || d_.port.modifyIcon(window, icon);
}

void Tray::onIconEvent(uint32_t event) {
  switch (event) {
    case kContextMenuEvent:
    case kRightButtonUp:
      showMenu();
      break;
    case kLeftButtonUp:
    case kLeftButtonDouble:
      if (actions_.openApp) d_.spawn(actions_.openApp);
      break;
    default:
      break;
  }
}

void Tray::showMenu() {
  switch (d_.port.showMenu(trayWindow(), trayMenu(d_.store.getState()))) {
    case kMenuOpen:
      if (actions_.openApp) d_.spawn(actions_.openApp);
      break;
    case kMenuPause:
      // Unsaved, the change still holds until the program ends.
      ignore(d_.store.withState([](State& s) { s.Settings.AllowRemote = !s.Settings.AllowRemote; }),
             "saving the pause from the tray menu");
      d_.wake.wake();
      // This is already the tray's thread, so the tip is rebuilt directly rather than through a
      // posted message.
      trayRefresh();
      break;
    case kMenuDashboard:
      if (actions_.openDashboard) d_.spawn(actions_.openDashboard);
      break;
    case kMenuQuit:
      if (actions_.quit) d_.spawn(actions_.quit);
      break;
    default:  // dismissed, or no menu could be made
      break;
  }
}

}  // namespace vsk
