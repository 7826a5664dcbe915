// The simulated PC's clipboard.
#pragma once

#include <memory>

#include "os/clipboard_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

// Records the text put on the clipboard. The profile's "clipboard": {"busy": true}
// keeps it held by another program.
class SimClipboard final : public ClipboardPort {
 public:
  explicit SimClipboard(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  bool open(uintptr_t) override {
    return !memberBool(pc_->section("clipboard"), "busy").value_or(false);
  }
  void empty() override {}
  Put putText(const std::string& text) override {
    pc_->record("clipboard", {{"text", text}});
    return Put::ok;
  }
  void close() override {}

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
