#include "controls/network.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "controls/programs.h"

namespace vsk {
namespace {

constexpr uint32_t kIfTypeEthernet = 6;
constexpr uint32_t kIfTypeWifi = 71;
constexpr uint32_t kOperStatusUp = 1;
constexpr uint16_t kAfInet = 2;
constexpr uint16_t kAfInet6 = 23;
constexpr uint32_t kFirstBufferBytes = 16384;

// Adapters that are not a physical network connection of this PC.
constexpr std::string_view kNotPhysical[] = {"virtual",  "hyper-v",   "vpn",
                                             "loopback", "bluetooth", "wan miniport"};

uint8_t byteAt(const std::string& s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

std::string dotted(const std::string& s, size_t at) {
  return std::to_string(byteAt(s, at)) + "." + std::to_string(byteAt(s, at + 1)) + "." +
         std::to_string(byteAt(s, at + 2)) + "." + std::to_string(byteAt(s, at + 3));
}

bool linkLocal(const std::string& s, size_t at) {
  return byteAt(s, at) == 169 && byteAt(s, at + 1) == 254;
}

std::string macOf(const RawAdapter& raw) {
  std::string mac;
  const uint32_t n = std::min<uint32_t>(raw.physicalLength, raw.physical.size());
  for (uint32_t i = 0; i < n; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", raw.physical[i]);
    if (!mac.empty()) mac += ':';
    mac += pair;
  }
  return mac;
}

}  // namespace

std::string firstIPv4(const std::vector<std::string>& sockaddrs) {
  for (const std::string& sa : sockaddrs) {
    if (sa.size() < 2) continue;
    const uint16_t family = static_cast<uint16_t>(byteAt(sa, 0) | byteAt(sa, 1) << 8);
    if (family == kAfInet && sa.size() >= 16) {
      if (!linkLocal(sa, 4)) return dotted(sa, 4);
    } else if (family == kAfInet6 && sa.size() >= 28) {
      // Only the IPv4-mapped form ::ffff:a.b.c.d is an IPv4 address.
      bool mapped = byteAt(sa, 18) == 0xff && byteAt(sa, 19) == 0xff;
      for (size_t i = 8; i < 18 && mapped; ++i) mapped = byteAt(sa, i) == 0;
      if (mapped && !linkLocal(sa, 20)) return dotted(sa, 20);
    }
  }
  return "";
}

std::optional<Adapter> adapterFrom(const RawAdapter& raw) {
  Adapter a;
  if (raw.ifType == kIfTypeEthernet)
    a.Type = "ethernet";
  else if (raw.ifType == kIfTypeWifi)
    a.Type = "wifi";
  else
    return std::nullopt;
  const std::string description = toLowerAscii(raw.description);
  for (auto word : kNotPhysical) {
    if (description.find(word) != std::string::npos) return std::nullopt;
  }
  a.Name = raw.friendlyName;
  a.Up = raw.operStatus == kOperStatusUp;
  a.Gateway = raw.hasGateway;
  a.MAC = macOf(raw);
  a.IP = firstIPv4(raw.unicast);
  return a;
}

std::vector<Adapter> Network::adapters() {
  uint32_t size = kFirstBufferBytes;
  std::vector<RawAdapter> raw;
  bool listed = false;
  // The table may grow between the size Windows asks for and the next call.
  for (int attempt = 0; attempt < 3 && !listed; ++attempt) {
    raw.clear();
    uint32_t rc = d_.port.adapterAddresses(size, raw);
    if (rc == 0)
      listed = true;
    else if (rc != kErrorBufferOverflow)
      return {};
  }
  std::vector<Adapter> out;
  if (!listed) return out;
  for (const RawAdapter& r : raw) {
    if (auto a = adapterFrom(r)) out.push_back(std::move(*a));
  }
  return out;
}

Json Network::networkStatus() {
  Json list = Json::array();
  std::string ip;
  std::vector<std::string> seen;
  for (const Adapter& a : adapters()) {
    seen.push_back(a.Name);
    list.push_back(Json{{"name", a.Name},
                        {"type", a.Type},
                        {"up", a.Up},
                        {"enabled", true},
                        {"ip", a.IP},
                        {"mac", a.MAC}});
    if (ip.empty() && a.Up && a.Gateway && !a.IP.empty()) ip = a.IP;
    if (a.Type == "ethernet") rememberEth(a.Name);
  }
  // A disabled adapter is missing from Windows' list: shown from memory.
  for (const std::string& name : d_.store.getState().KnownEth) {
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    list.push_back(Json{{"name", name}, {"type", "ethernet"}, {"up", false}, {"enabled", false}});
  }
  return Json{{"online", true}, {"ip", ip}, {"adapters", list}};
}

void Network::rememberEth(const std::string& name) {
  auto known = [&](const State& s) {
    return std::find(s.KnownEth.begin(), s.KnownEth.end(), name) != s.KnownEth.end();
  };
  // A name the state would cut could never be found again: every snapshot would
  // store it anew.
  if (name.empty() || name.size() > kMaxStoredName) return;
  {
    // Most snapshots find nothing new: no save for them.
    State s = d_.store.getState();
    if (known(s) || s.KnownEth.size() >= kMaxKnownEth) return;
  }
  // Tested again under the lock, so that two snapshots at once store it once.
  d_.store.withState([&](State& s) {
    if (!known(s) && s.KnownEth.size() < kMaxKnownEth) s.KnownEth.push_back(name);
  });
}

Result<void> Network::ctlEthernetSet(const std::string& name, bool on) {
  // netsh's parameter line has no escape for a double quote, nor room for a line
  // end: such a name could only change the command, so it is never looked up.
  const bool safe = name.find_first_of("\"\r\n") == std::string::npos;
  bool accepted = false;
  if (safe) {
    for (const Adapter& a : adapters()) accepted |= a.Type == "ethernet" && a.Name == name;
    const auto known = d_.store.getState().KnownEth;
    accepted |= std::find(known.begin(), known.end(), name) != known.end();
  }
  if (!accepted) return fail("adapter " + vsk::quoted(name) + " not found");
  return runElevated(
      d_.programs, systemProgram(d_.env, "netsh.exe"),
      "interface set interface name=\"" + name + "\" admin=" + (on ? "enabled" : "disabled"));
}

}  // namespace vsk
