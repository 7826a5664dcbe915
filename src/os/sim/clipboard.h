// The simulated PC's clipboard.
#pragma once

#include <memory>

#include "os/clipboard_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

// Keeps the text on the clipboard as the profile's "clipboard": {"text": ...}
// (none once emptied) and records each text put there. The profile's
// "clipboard": {"busy": true} keeps it held by another program.
class SimClipboard final : public ClipboardPort {
 public:
  explicit SimClipboard(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  bool open(uintptr_t) override {
    return !memberBool(pc_->section("clipboard"), "busy").value_or(false);
  }
  void empty() override {
    pc_->change("clipboard", [](Json& c) { c.erase("text"); });
  }
  Put putText(const std::string& text) override {
    // The text goes to Windows with its terminating NUL, so whoever reads it
    // stops at the first NUL in it.
    std::string held = text.substr(0, text.find('\0'));
    pc_->change("clipboard", [&](Json& c) { c["text"] = held; });
    pc_->record("clipboard", {{"text", held}});
    return Put::ok;
  }
  void close() override {}

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
