// The desktop's top-level windows and their processes through user32, dwmapi
// and kernel32.
#pragma once

#include "os/apps_port.h"

namespace vsk {

class WinApps final : public AppsPort {
 public:
  std::vector<WindowId> topLevelWindows() override;
  bool isVisible(WindowId w) override;
  WindowId owner(WindowId w) override;
  uint64_t exStyle(WindowId w) override;
  uint32_t cloaked(WindowId w) override;
  std::string title(WindowId w) override;
  uint32_t processId(WindowId w) override;
  std::optional<std::string> imagePath(uint32_t pid) override;
  void postClose(WindowId w) override;
  uint32_t currentProcessId() override;
};

}  // namespace vsk
