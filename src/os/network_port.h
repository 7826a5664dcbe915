// The adapter table of Windows (GetAdaptersAddresses), in plain types: which
// adapters count and which address is shown is decided by controls/network.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

// One IP_ADAPTER_ADDRESSES entry, with the fields that are read.
struct RawAdapter {
  std::string friendlyName;  // UTF-8
  std::string description;   // UTF-8
  uint32_t ifType = 0;
  uint32_t operStatus = 0;
  uint32_t physicalLength = 0;           // PhysicalAddressLength, as Windows gave it
  std::array<uint8_t, 8> physical = {};  // PhysicalAddress
  // Each unicast address's sockaddr: the bytes Windows gave, as many as its
  // iSockaddrLength says (cut at 128).
  std::vector<std::string> unicast;
  bool hasGateway = false;  // FirstGatewayAddress is not null
};

inline constexpr uint32_t kErrorBufferOverflow = 111;

class NetworkPort {
 public:
  virtual ~NetworkPort() = default;
  // GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS) into a zeroed buffer
  // of `size` bytes. 0: the adapters, in Windows' order; kErrorBufferOverflow:
  // `size` is now what Windows needs; anything else: Windows' error code.
  [[nodiscard]] virtual uint32_t adapterAddresses(uint32_t& size, std::vector<RawAdapter>& out) = 0;
};

}  // namespace vsk
