// The simulated PC's radio switch behind the radio port. The Wi-Fi radio is
// there when the "wifi" section has an adapter (its state is "wifi.radio"); the
// Bluetooth radio comes from the "bluetooth" section (every member optional):
//
//   "present": true, "on": true    a Bluetooth radio and its state
//   "disabled": true               it reports Disabled
//
// and the switch itself from "radios":
//
//   "switch": false                the radio class is not registered
//   "access": "denied"             the privacy settings refuse apps ("allowed")
//   "stuck": true                  no state change ever completes, nor takes
//                                  a completion handler (it is looked at)
//
// Operations complete at the second look, or when waited on. Events: "radio"
// {radio: "wifi" or "bluetooth", on}.
#pragma once

#include <memory>

#include "os/radio_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimRadios final : public RadioPort {
 public:
  explicit SimRadios(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  HResult roInitialize() override { return kOk; }
  HResult className(std::unique_ptr<RtString>& out) override;
  HResult statics(const RtString& name, std::unique_ptr<RadioStatics>& out) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
