/*
 * Builds the list of control names by starting from the fixed ones and appending names for each
 * hardware check that passes, in source order.
 */
#include "controls/capability_probe.h"

namespace vsk {
namespace {

bool passes(const std::function<bool()>& test) {
  // Calling an empty std::function throws, so an unset test is caught first and counts as failed.
  return test && test();
}

}  // namespace

std::vector<std::string> ctlCaps(const CapsProbe& p) {
  // The PC is looked at again: so are the snapshot's facts that seldom change.
  p.status.forgetFixedFacts();
  std::vector<std::string> caps = {"volume", "open",        "power",  "apps", "timeout",
                                   "media",  "display_off", "theme",  "find", "message",
                                   "url",    "clipboard",   "recycle"};
  const CapsTests& t = p.tests;
  if (passes(t.mic)) caps.push_back("mic");
  if (passes(t.audioOut)) caps.push_back("audio_out");
  if (passes(t.brightness)) caps.push_back("brightness");
  if (passes(t.wifi)) {
    caps.push_back("wifi");
    caps.push_back("wifi_radio");
  }
  if (passes(t.bluetooth)) caps.push_back("bluetooth");
  // The remembered adapters are asked for only when the live test fails, so a known but unlisted
  // adapter still gives the name.
  if (passes(t.ethernetAdapter) || (p.knownEth && !p.knownEth().empty()))
    caps.push_back("ethernet");
  if (memberBool(p.status.battery(), "present").value_or(false)) caps.push_back("battery");
  if (p.power.hibernateAllowed()) caps.push_back("hibernate");
  return caps;
}

}  // namespace vsk
