// The simulated PC's side of the platform ports that commands use: opening
// things, sleep and the screen, and dialogs with scripted answers.
#pragma once

#include <memory>

#include "os/clipboard_port.h"
#include "os/ports.h"
#include "os/sim/machine.h"
#include "os/sim/sim_pc.h"

namespace vsk {

// Programs and message boxes are real; what the shell would open is recorded.
class SimDesktop final : public DesktopPort {
 public:
  SimDesktop(DesktopPort& real, std::shared_ptr<SimPc> pc) : real_(real), pc_(std::move(pc)) {}
  std::unique_ptr<Process> startProcess(const std::string& path,
                                        const std::vector<std::string>& args) override {
    return real_.startProcess(path, args);
  }
  int shellExec(const std::string& verb, const std::string& target, const std::string& params,
                int show) override;
  void messageBox(const std::string& title, const std::string& text) override {
    real_.messageBox(title, text);
  }

 private:
  DesktopPort& real_;
  std::shared_ptr<SimPc> pc_;
};

// The simulated PC's own name.
class SimSystem final : public SystemPort {
 public:
  explicit SimSystem(SimMachine& machine) : machine_(machine) {}
  std::string computerName() override { return machine_.computerName(); }

 private:
  SimMachine& machine_;
};

class SimPower final : public PowerPort {
 public:
  explicit SimPower(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  void suspend(bool hibernate) override;
  void monitorOff() override;
  bool hibernateAllowed() override;

 private:
  std::shared_ptr<SimPc> pc_;
};

class SimNotices final : public NoticePort {
 public:
  explicit SimNotices(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  void showNotice(const std::string& title, const std::string& text) override {
    pc_->record("notification", {{"title", title}, {"text", text}});
  }

 private:
  std::shared_ptr<SimPc> pc_;
};

class SimDialogs final : public DialogPort {
 public:
  explicit SimDialogs(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  bool askYesNo(const std::string& title, const std::string& text,
                std::chrono::milliseconds timeout) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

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
