/*
 * Carries out desktop, power and dialog calls on the shared SimPc: what would be opened, put to
 * sleep or asked becomes an event, and answers come from the profile.
 */
#include "os/sim/sim_ports.h"

namespace vsk {

int SimDesktop::shellExec(const std::string& verb, const std::string& target,
                          const std::string& params, int show) {
  pc_->record("opened", {{"verb", verb}, {"target", target}, {"params", params}, {"show", show}});
  return 42;  // what Windows gives for a successful open
}

void SimPower::suspend(bool hibernate) {
  pc_->record(hibernate ? "hibernate" : "sleep");
}

void SimPower::monitorOff() {
  pc_->record("monitor_off");
}

bool SimPower::hibernateAllowed() {
  return memberBool(pc_->section("machine"), "hibernate").value_or(false);
}

bool SimDialogs::askYesNo(const std::string& title, const std::string& text,
                          std::chrono::milliseconds timeout) {
  // Taken once and before recording, so the event and the caller get the same answer; a second
  // call would use up another scripted one.
  bool answer = pc_->nextDialogAnswer();
  pc_->record(
      "dialog",
      {{"title", title}, {"text", text}, {"timeout_ms", timeout.count()}, {"answer", answer}});
  return answer;
}

}  // namespace vsk
