// The Native Wifi calls (wlanapi.dll) that the Wi-Fi controls make, one method
// per call, in plain types. Not the rules: which network counts as what, and
// every failure sentence, live in controls/wifi.
//
// Every call gives back the WLAN function's return value, a Windows error code
// (0 for success). A block that Windows hands out is read into the out-parameter
// and freed (WlanFreeMemory) before the call returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

inline constexpr uint32_t kWlanOk = 0;

// One WLAN_INTERFACE_INFO.
struct WlanInterface {
  std::string guid;  // the InterfaceGuid's 16 bytes, opaque to the logic
  std::string description;
};

// The first PHY of WLAN_RADIO_STATE; phyCount 0 leaves the rest unset.
struct WlanRadioReading {
  uint32_t phyCount = 0;
  uint32_t software = 0, hardware = 0;  // DOT11_RADIO_STATE: 1 on, 2 off
};

// WLAN_CONNECTION_ATTRIBUTES.
struct WlanConnection {
  uint32_t isState = 0;  // WLAN_INTERFACE_STATE: 1 connected
  std::string ssid;      // the first uSSIDLength bytes, at most 32
  uint32_t signal = 0;   // wlanSignalQuality
};

// One WLAN_AVAILABLE_NETWORK, as Windows lists it: one per access point and
// profile, so an SSID may come several times.
struct WlanNetwork {
  uint32_t ssidLength = 0;  // uSSIDLength as given, possibly out of range
  std::string ssid;         // the bytes, at most 32 of them
  std::string profileName;
  uint32_t signal = 0;
  bool securityEnabled = false;
  uint32_t auth = 0, cipher = 0;  // DOT11_AUTH_ALGORITHM, DOT11_CIPHER_ALGORITHM
  uint32_t flags = 0;             // 1 connected, 2 has a profile
};

// An open WLAN client handle; destroying it calls WlanCloseHandle.
class WlanClient {
 public:
  virtual ~WlanClient() = default;
  // WlanEnumInterfaces; a null list gives no interface.
  [[nodiscard]] virtual uint32_t enumInterfaces(std::vector<WlanInterface>& out) = 0;
  // WlanQueryInterface(wlan_intf_opcode_radio_state); a null block fails.
  [[nodiscard]] virtual uint32_t queryRadio(const std::string& iface, WlanRadioReading& out) = 0;
  // WlanQueryInterface(wlan_intf_opcode_current_connection); a null block fails.
  [[nodiscard]] virtual uint32_t queryConnection(const std::string& iface, WlanConnection& out) = 0;
  // WlanGetAvailableNetworkList(flags 0); a null list gives no network.
  [[nodiscard]] virtual uint32_t availableNetworks(const std::string& iface,
                                                   std::vector<WlanNetwork>& out) = 0;
  // WlanScan with no SSID and no information element.
  [[nodiscard]] virtual uint32_t scan(const std::string& iface) = 0;
  // WlanSetProfile(flags 0, the document, no security descriptor, overwrite).
  // The document may hold a password: nothing may keep or show it.
  [[nodiscard]] virtual uint32_t setProfile(const std::string& iface,
                                            const std::string& profileXML) = 0;
  // WlanDeleteProfile.
  [[nodiscard]] virtual uint32_t deleteProfile(const std::string& iface,
                                               const std::string& profileName) = 0;
  // WlanConnect in profile mode, infrastructure, no SSID or BSSID list, flags 0.
  [[nodiscard]] virtual uint32_t connect(const std::string& iface,
                                         const std::string& profileName) = 0;
  // WlanDisconnect.
  [[nodiscard]] virtual uint32_t disconnect(const std::string& iface) = 0;
  // WlanSetInterface(wlan_intf_opcode_radio_state) with PHY 0's software state.
  [[nodiscard]] virtual uint32_t setRadio(const std::string& iface, bool on) = 0;
};

class WlanPort {
 public:
  virtual ~WlanPort() = default;
  // Whether wlanapi.dll and its functions can be loaded.
  [[nodiscard]] virtual bool loaded() = 0;
  // WlanOpenHandle(client version 2).
  [[nodiscard]] virtual uint32_t openHandle(std::unique_ptr<WlanClient>& out) = 0;
};

}  // namespace vsk
