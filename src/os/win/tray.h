// The notification area over shell32 and user32: the tray window, its icon and
// menu, and the stand-alone notification of a process without a tray.
#pragma once

#include "os/ports.h"
#include "os/tray_port.h"

namespace vsk {

class WinTray final : public TrayPort {
 public:
  uintptr_t createTrayWindow(TrayEvents& events) override;
  uintptr_t createOwnerWindow() override;
  [[nodiscard]] bool addIcon(uintptr_t window, const TrayIcon& icon) override;
  [[nodiscard]] bool modifyIcon(uintptr_t window, const TrayIcon& icon) override;
  [[nodiscard]] bool deleteIcon(uintptr_t window, const TrayIcon& icon) override;
  void post(uintptr_t window, uint32_t message) override;
  int showMenu(uintptr_t window, const std::vector<TrayMenuItem>& items) override;
  void runMessageLoop() override;
};

// A short-lived icon of its own with the balloon, taken away after 7 seconds.
class WinNotices final : public NoticePort {
 public:
  void showNotice(const std::string& title, const std::string& text) override;
};

}  // namespace vsk
