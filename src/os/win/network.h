// The adapter table through iphlpapi's GetAdaptersAddresses.
#pragma once

#include "os/network_port.h"

namespace vsk {

class WinNetwork final : public NetworkPort {
 public:
  [[nodiscard]] uint32_t adapterAddresses(uint32_t& size, std::vector<RawAdapter>& out) override;
};

}  // namespace vsk
