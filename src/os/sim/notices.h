// Notifications on the simulated PC: recorded.
#pragma once

#include <memory>

#include "os/ports.h"
#include "os/sim/sim_pc.h"

namespace vsk {

// Shows nothing on the screen: each notice becomes one "notification" event with its title and
// text, in the order of the calls.
class SimNotices final : public NoticePort {
 public:
  explicit SimNotices(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  void showNotice(const std::string& title, const std::string& text) override {
    pc_->record("notification", {{"title", title}, {"text", text}});
  }

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
