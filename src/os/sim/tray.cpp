/*
 * Plays the notification area: icon and menu calls become events, while window messages go through
 * a real queue. post adds a message under mu_, and runMessageLoop takes them out in order and
 * calls the TrayEvents given to createTrayWindow, until stop. That object is kept as a plain
 * pointer, so it must outlive the loop.
 */
#include "os/sim/tray.h"

namespace vsk {
namespace {

constexpr uintptr_t kTrayWindow = 0x7001;
constexpr uintptr_t kOwnerWindow = 0x7002;

}  // namespace

uintptr_t SimTray::createTrayWindow(TrayEvents& events) {
  {
    std::lock_guard lock(mu_);
    events_ = &events;
  }
  pc_->record("tray", {{"action", "created"}});
  return kTrayWindow;
}

uintptr_t SimTray::createOwnerWindow() {
  return kOwnerWindow;
}

bool SimTray::addIcon(uintptr_t, const TrayIcon& icon) {
  pc_->record("tray", {{"action", "added"}, {"tip", icon.tip}});
  return true;
}

bool SimTray::modifyIcon(uintptr_t, const TrayIcon& icon) {
  if (icon.balloon) {
    pc_->record("notification", {{"title", icon.title}, {"text", icon.text}});
  } else {
    pc_->record("tray", {{"action", "changed"}, {"tip", icon.tip}});
  }
  return true;
}

bool SimTray::deleteIcon(uintptr_t, const TrayIcon& icon) {
  pc_->record("tray", {{"action", "removed"}, {"tip", icon.tip}});
  return true;
}

void SimTray::post(uintptr_t window, uint32_t message) {
  // The loop serves the tray window alone; a message to another window, the owner window included,
  // is dropped.
  if (window != kTrayWindow) return;
  {
    std::lock_guard lock(mu_);
    posted_.push_back(message);
  }
  cv_.notify_all();
}

int SimTray::showMenu(uintptr_t, const std::vector<TrayMenuItem>& items) {
  int chosen = static_cast<int>(memberInt(pc_->section("tray"), "menuChoice").value_or(0));
  Json texts = Json::array();
  for (const auto& item : items) texts.push_back(item.text);
  pc_->record("tray_menu", {{"items", std::move(texts)}, {"chosen", chosen}});
  return chosen;
}

void SimTray::runMessageLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    // The condition is checked before sleeping too, so a post or stop that came earlier is not
    // missed.
    cv_.wait(lock, [this] { return stopped_ || !posted_.empty(); });
    // Stopping goes before queued messages, which stay undelivered. stopped_ is not reset, so a
    // later run returns at once.
    if (stopped_) return;
    uint32_t message = posted_.front();
    posted_.pop_front();
    TrayEvents* events = events_;
    // Handlers run without the lock, so they can call post or stop, which take mu_ themselves.
    lock.unlock();
    if (events) {
      if (message == kTrayRefresh) events->onRefresh();
      if (message == kTrayNotify) events->onNotify();
    }
    lock.lock();
  }
}

void SimTray::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

}  // namespace vsk
