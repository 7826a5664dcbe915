/*
 * Turns the profile's adapter list into the raw adapter table that callers expect from Windows. A
 * scripted overflow is answered first; after that each enabled adapter becomes one entry, its
 * addresses packed by simSockaddr.
 */
#include "os/sim/network.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace vsk {

std::string simSockaddr(const std::string& address) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
    std::string sa(16, '\0');
    sa[0] = 2;  // AF_INET as Windows numbers it, little-endian
    std::memcpy(sa.data() + 4, bytes, 4);
    return sa;
  }
  if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
    std::string sa(28, '\0');
    sa[0] = 23;  // AF_INET6 on Windows
    std::memcpy(sa.data() + 8, bytes, 16);
    return sa;
  }
  return "";
}

uint32_t SimNetwork::adapterAddresses(uint32_t& size, std::vector<RawAdapter>& out) {
  Json n = pc_->section("network");
  if (!n.is_object()) return 0;  // no adapters at all
  if (wholeNumber(n, "overflows") > 0) {
    // The count goes down in the profile itself, since n is a local value. With overflows at 2, a
    // size of 100 becomes 200, then 400, and the third call lists the adapters.
    pc_->change("network", [](Json& net) { net["overflows"] = wholeNumber(net, "overflows") - 1; });
    size *= 2;
    return kErrorBufferOverflow;
  }
  if (!n["adapters"].is_array()) return 0;
  for (const Json& a : n["adapters"]) {
    if (!memberBool(a, "enabled").value_or(true)) continue;
    RawAdapter r;
    r.friendlyName = memberString(a, "name").value_or("");
    r.description = memberString(a, "description").value_or("");
    r.ifType = static_cast<uint32_t>(wholeNumber(a, "type"));
    r.operStatus = memberBool(a, "up").value_or(false) ? 1 : 2;
    r.hasGateway = memberBool(a, "gateway").value_or(false);
    std::string mac = memberString(a, "mac").value_or("");
    // Each step reads two hex digits and skips one separator of any kind, so "AA-BB-CC-DD-EE-FF"
    // gives six bytes. A bad pair ends the loop and keeps the bytes before it; the limit of 8
    // bounds the writes.
    for (size_t i = 0; i + 2 <= mac.size() && r.physicalLength < 8; i += 3) {
      unsigned byte = 0;
      auto [end, ec] = std::from_chars(mac.data() + i, mac.data() + i + 2, byte, 16);
      if (ec != std::errc() || end != mac.data() + i + 2) break;
      r.physical[r.physicalLength++] = static_cast<uint8_t>(byte);
    }
    if (a.contains("addresses") && a["addresses"].is_array()) {
      for (const Json& ip : a["addresses"]) {
        if (!ip.is_string()) continue;
        if (auto sa = simSockaddr(ip.get<std::string>()); !sa.empty()) r.unicast.push_back(sa);
      }
    }
    out.push_back(std::move(r));
  }
  return 0;
}

}  // namespace vsk
