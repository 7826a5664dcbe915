// The simulated PC's Wi-Fi behind the WLAN port, from the profile's "wifi"
// section (every member optional):
//
//   "dll": false                        wlanapi.dll is missing
//   "service": false                    the WLAN service does not answer
//   "adapter": "<description>"          the one interface (absent: none)
//   "radio": true, "hardwareRadio": true  the switches (absent: on)
//   "connected": "<ssid>"               the network joined now
//   "networks": [{"ssid", "signal", "auth", "cipher", "password", "looks"}]
//              one entry per access point, so an SSID may come several times;
//              "ssid" "" is a hidden network; "password" is the one it takes
//              (absent: any); "looks" how many looks a connection takes (1)
//   "profiles": [{"name", "ssid", "key"}]  what Windows has saved
//
// Events: "wifi_scan", "wifi_profile" {name, authentication, encryption},
// "wifi_connect" {profile}, "wifi_disconnect", "wifi_radio" {on}. A profile's
// key is kept in the profile section only, never in an event.
#pragma once

#include <memory>

#include "os/sim/sim_pc.h"
#include "os/wifi_port.h"

namespace vsk {

class SimWlan final : public WlanPort {
 public:
  explicit SimWlan(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  bool loaded() override;
  uint32_t openHandle(std::unique_ptr<WlanClient>& out) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
