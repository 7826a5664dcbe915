// The simulated PC's desktop windows: the profile's "apps": {"self": the agent's
// process id, "processes": {"pid": "full path of its program"}, "windows": [{"id",
// "title", "pid", "visible", "owner", "tool", "cloaked"}, ...] topmost first}.
// Closing a window is recorded and takes it off the desktop.
#pragma once

#include <memory>

#include "os/apps_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimApps final : public AppsPort {
 public:
  explicit SimApps(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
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

 private:
  Json window(WindowId w) const;
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
