// The simulated PC's notification area: a tray window whose posted messages a
// real loop delivers, and a record of what a person would see. Events:
// {"kind": "tray", "action": "created" | "added" | "changed" | "removed", "tip"},
// a balloon as {"kind": "notification", "title", "text"} (as every notification
// of the simulated PC), {"kind": "tray_menu", "items": [texts, "" for the
// separator], "chosen"}. The menu's choice is the profile's "tray"."menuChoice"
// (0, dismissed, when absent).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "os/sim/sim_pc.h"
#include "os/tray_port.h"

namespace vsk {

class SimTray final : public TrayPort {
 public:
  explicit SimTray(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  uintptr_t createTrayWindow(TrayEvents& events) override;
  uintptr_t createOwnerWindow() override;
  [[nodiscard]] bool addIcon(uintptr_t window, const TrayIcon& icon) override;
  [[nodiscard]] bool modifyIcon(uintptr_t window, const TrayIcon& icon) override;
  [[nodiscard]] bool deleteIcon(uintptr_t window, const TrayIcon& icon) override;
  void post(uintptr_t window, uint32_t message) override;
  int showMenu(uintptr_t window, const std::vector<TrayMenuItem>& items) override;
  // Delivers posted messages until stop().
  void runMessageLoop() override;
  // Ends the loop (tests).
  void stop();

 private:
  std::shared_ptr<SimPc> pc_;
  std::mutex mu_;
  std::condition_variable cv_;
  TrayEvents* events_ = nullptr;
  std::deque<uint32_t> posted_;
  bool stopped_ = false;
};

}  // namespace vsk
