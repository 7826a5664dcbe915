// Which controls this PC can offer: the capability names that the probe finds,
// in a fixed order. The list is kept and handed out elsewhere (commands/capabilities);
// this only looks at the hardware, afresh on every call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/status.h"
#include "os/ports.h"

namespace vsk {

// The tests that belong to other areas' controls. Each runs on the caller's
// thread and answers whether its control works here; one left empty counts as
// failed, so its names are left out until that area plugs its test in.
struct CapsTests {
  std::function<bool()> mic;              // a default recording device with a volume control
  std::function<bool()> audioOut;         // more than one sound output listed
  std::function<bool()> brightness;       // at least one screen whose brightness reads
  std::function<bool()> wifi;             // the Wi-Fi client opens (closed again at once)
  std::function<bool()> bluetooth;        // a Bluetooth radio is present
  std::function<bool()> ethernetAdapter;  // an Ethernet adapter is listed
};

// What the probe reads beyond the tests.
struct CapsProbe {
  StatusReader& status;
  PowerPort& power;
  // The remembered Ethernet adapters (the state's KnownEth); read only when no
  // Ethernet adapter is listed.
  std::function<std::vector<std::string>()> knownEth;
  CapsTests tests;
};

// Also makes the status snapshot read its seldom-changing facts again.
// The thirteen names every PC has, then "mic", "audio_out", "brightness", "wifi"
// and "wifi_radio", "bluetooth", "ethernet", "battery", "hibernate" for the tests
// that pass, in that order.
std::vector<std::string> ctlCaps(const CapsProbe& probe);

}  // namespace vsk
