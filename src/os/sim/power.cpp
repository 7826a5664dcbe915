/*
 * Power actions become events, and hibernation counts as allowed only when the profile's machine
 * says so.
 */
#include "os/sim/power.h"

namespace vsk {

void SimPower::suspend(bool hibernate) {
  pc_->record(hibernate ? "hibernate" : "sleep");
}

void SimPower::monitorOff() {
  pc_->record("monitor_off");
}

bool SimPower::hibernateAllowed() {
  return memberBool(pc_->section("machine"), "hibernate").value_or(false);
}

}  // namespace vsk
