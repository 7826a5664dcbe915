// Media keys, the settings broadcast and the Recycle Bin of the simulated PC.
// The profile's "recycle" section holds the bin ({"items", "size"}, or
// {"fails": true} for a bin that cannot be asked; absent: empty). Events:
// {"kind": "key", "vk", "up"}, {"kind": "broadcast", "area"},
// {"kind": "recycle_emptied", "items", "size"}.
#pragma once

#include <memory>

#include "os/desktop_actions_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimDesktopActions final : public DesktopActionsPort {
 public:
  explicit SimDesktopActions(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  void keyEvent(uint8_t virtualKey, uint32_t flags) override;
  void broadcastSettingChange(const std::string& area) override;
  RecycleBin queryRecycleBin() override;
  int32_t emptyRecycleBin() override;

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
