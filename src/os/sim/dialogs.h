// Message boxes on the simulated PC: recorded, and answered as the profile
// scripts (SimPc::nextDialogAnswer). Events: a Yes/No box as {"kind": "dialog",
// "title", "text", "flags", "timeout_ms" (with a time-out), "answer": bool}; an
// OK box as {"kind": "message", "title", "text", "flags"}.
#pragma once

#include <memory>

#include "os/ports.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimDialogs final : public DialogPort {
 public:
  explicit SimDialogs(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  int messageBox(const std::string& title, const std::string& text, uint32_t flags) override;
  std::optional<int> messageBoxTimeout(const std::string& title, const std::string& text,
                                       uint32_t flags, std::chrono::milliseconds timeout) override;

 private:
  int answer(const std::string& title, const std::string& text, uint32_t flags,
             std::optional<std::chrono::milliseconds> timeout);
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
