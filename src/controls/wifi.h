// Wi-Fi: the state of the first wireless interface, the networks in range,
// joining one (writing a Windows WLAN profile for it when needed), leaving it,
// and switching the Wi-Fi radio. Every operation opens its own WLAN client and
// closes it on every way out; nothing is kept between calls. Not the radio
// interface of Windows.Devices.Radios (controls/radios).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "commands/areas.h"
#include "controls/radios.h"
#include "os/wifi_port.h"

namespace vsk {

inline constexpr char kWifiMissing[] = "Wi-Fi is not available on this PC";
inline constexpr char kWlanServiceDown[] = "the Wi-Fi service (WLAN AutoConfig) is not running";
inline constexpr char kNoWifiAdapter[] = "no Wi-Fi adapter found";
inline constexpr char kWifiOff[] = "Wi-Fi is turned off";
inline constexpr char kEnterpriseNetwork[] =
    "this is a work/enterprise network \u2014 connect to it on the PC itself";
inline constexpr char kNeedsPassword[] = "this network needs a password";
inline constexpr char kNotInRange[] = "that network is not in range";
inline constexpr char kCouldNotConnect[] =
    "could not connect \u2014 check the password and that the network is in range";
inline constexpr char kWifiNeedsAdmin[] =
    "Windows needs administrator rights to switch Wi-Fi on this PC";

inline constexpr size_t kMaxNetworkItems = 200;  // of Windows' list, per look
inline constexpr size_t kMaxScanResults = 40;
inline constexpr int kConnectLooks = 20;  // a second apart
inline constexpr std::chrono::seconds kScanWait{4};

// One network in range after merging the access points of an SSID.
struct WifiNet {
  std::string SSID;  // 1 to 32 bytes, not necessarily UTF-8
  int Signal = 0;    // 0..100
  bool Secure = false;
  bool Connected = false;
  bool Saved = false;   // Windows has a profile for it
  std::string Profile;  // that profile's name
  uint32_t Auth = 0, Cipher = 0;
  bool operator==(const WifiNet&) const = default;
};

// The WLAN list merged by SSID bytes (the first kMaxNetworkItems items, hidden
// and malformed SSIDs left out), connected networks first, then by signal.
std::vector<WifiNet> mergeNetworks(const std::vector<WlanNetwork>& items);

// & ' < > " as XML character references, in one pass.
std::string xmlEscape(std::string_view s);

// The name of the profile written for an SSID, which the join then names. An
// SSID that XML cannot carry as it is (bytes that are not UTF-8, control
// characters) is named by its bytes in upper-case hexadecimal instead: Windows
// would store a changed name and the join would not find it.
std::string profileNameFor(std::string_view ssid);

// The one-line WLAN profile document that joins the network with the password.
// The result holds the password: it goes to Windows and nowhere else.
Result<std::string> profileXML(const std::string& password, const WifiNet& net);

// An open WLAN client on the first interface; closed when destroyed.
struct Wlan {
  std::unique_ptr<WlanClient> client;
  std::string iface, desc;

  // On, off, or nullopt when Windows does not say.
  std::optional<bool> radio();
  // The connected network's SSID and signal, or "" and 0.
  std::pair<std::string, int> current();
  std::vector<WifiNet> networks();
};

Result<Wlan> openWlan(WlanPort& port);

class Wifi final : public WifiCommands {
 public:
  // The clock carries the waits after a scan and between looks at a connection.
  Wifi(WlanPort& port, Radios& radios, Clock& clock)
      : port_(port), radios_(radios), clock_(clock) {}

  // The networks in range after a fresh scan, as JSON objects, at most 40.
  [[nodiscard]] Result<Json> ctlWifiScan() override;
  [[nodiscard]] Result<void> ctlWifiConnect(const std::string& ssid,
                                            const std::string& password) override;
  [[nodiscard]] Result<void> ctlWifiDisconnect() override;
  // The WLAN radio switch alone.
  [[nodiscard]] Result<void> wlanSetRadio(bool on);
  // The Windows radio switch first, the WLAN one when that fails.
  [[nodiscard]] Result<void> ctlWifiRadio(bool on) override;
  // {present: false} or {present, radio, connected, ssid, signal, adapter}.
  Json wifiStatus();
  // Whether the WLAN client opens on an interface (closed again at once).
  bool opens();

 private:
  WlanPort& port_;
  Radios& radios_;
  Clock& clock_;
};

}  // namespace vsk
