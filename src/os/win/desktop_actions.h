// Media keys, the settings broadcast and the Recycle Bin over user32 and shell32.
#pragma once

#include "os/desktop_actions_port.h"

namespace vsk {

class WinDesktopActions final : public DesktopActionsPort {
 public:
  void keyEvent(uint8_t virtualKey, uint32_t flags) override;
  void broadcastSettingChange(const std::string& area) override;
  RecycleBin queryRecycleBin() override;
  int32_t emptyRecycleBin() override;
};

}  // namespace vsk
