// The WLAN port over Native Wifi (wlanapi.dll, every function bound by name at
// first use, so that a PC without the WLAN service still starts). Calls only:
// what the answers mean lives with the Wi-Fi controls.
#pragma once

#include "os/wifi_port.h"

namespace vsk {

class WinWlan final : public WlanPort {
 public:
  [[nodiscard]] bool loaded() override;
  [[nodiscard]] uint32_t openHandle(std::unique_ptr<WlanClient>& out) override;
};

}  // namespace vsk
