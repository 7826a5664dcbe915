// The simulated PC's top-level windows as the branding sees them: none, since
// the Linux build's app window is the browser's own. Setting the program's app
// id is recorded as {"kind": "app_id", "id"}.
#pragma once

#include <memory>

#include "os/sim/sim_pc.h"
#include "os/window_port.h"

namespace vsk {

class SimWindows final : public WindowPort {
 public:
  explicit SimWindows(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  void setProcessAppId(const std::string& id) override { pc_->record("app_id", {{"id", id}}); }
  std::vector<uintptr_t> topWindows() override { return {}; }
  bool isVisible(uintptr_t) override { return false; }
  std::string className(uintptr_t) override { return ""; }
  std::string title(uintptr_t) override { return ""; }
  bool setProperties(uintptr_t, const std::vector<std::pair<uint32_t, std::string>>&) override {
    return false;
  }
  bool setIcons(uintptr_t) override { return false; }
  std::string programPath() override { return "/proc/self/exe"; }

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
