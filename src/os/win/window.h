// Top-level windows and the shell identity of the program's own, over user32,
// shell32 and the window's property store.
#pragma once

#include "os/window_port.h"

namespace vsk {

class WinWindows final : public WindowPort {
 public:
  void setProcessAppId(const std::string& id) override;
  std::vector<uintptr_t> topWindows() override;
  bool isVisible(uintptr_t window) override;
  std::string className(uintptr_t window) override;
  std::string title(uintptr_t window) override;
  // Needs a COM apartment on the calling thread.
  bool setProperties(uintptr_t window,
                     const std::vector<std::pair<uint32_t, std::string>>& props) override;
  bool setIcons(uintptr_t window) override;
  std::string programPath() override;
};

}  // namespace vsk
