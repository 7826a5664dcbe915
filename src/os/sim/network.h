// The simulated PC's adapter table: the profile's "network": {"adapters": [...]},
// each {"name", "description", "type" (6 wired, 71 wireless, or another
// interface type), "up", "gateway", "mac", "addresses" (IPv4 and IPv6 texts),
// "enabled"}. Disabled adapters are left out, as Windows leaves them out.
// "network": {"overflows": n} makes the first n calls ask for a bigger buffer.
#pragma once

#include <memory>
#include <mutex>

#include "os/network_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimNetwork final : public NetworkPort {
 public:
  explicit SimNetwork(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  uint32_t adapterAddresses(uint32_t& size, std::vector<RawAdapter>& out) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

// The sockaddr bytes of an IPv4 or IPv6 address text; "" when it is neither.
std::string simSockaddr(const std::string& address);

}  // namespace vsk
