/*
 * Merges access points into networks, writes WLAN profiles, and scans, joins, leaves and switches
 * the radio through the WLAN client. openWlan hands back a Wlan that owns the client, so an early
 * return closes it too. A join runs from the merged list through the profile document to the
 * connect request, then polls the interface until the SSID shows up. The waits after a scan and
 * between looks block the caller.
 */
#include "controls/wifi.h"

#include <algorithm>
#include <cctype>

#include "base/ignore.h"
#include "base/text.h"

namespace vsk {
namespace {

constexpr uint32_t kRadioStateOn = 1;
constexpr uint32_t kInterfaceConnected = 1;
constexpr uint32_t kNetworkConnected = 1, kNetworkHasProfile = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kCipherTkip = 2;

std::string withCode(std::string_view text, uint32_t code) {
  return std::string(text) + " (code " + std::to_string(code) + ")";
}

// The loop takes the bytes as unsigned: a signed char holding 0x80 or more would give a negative
// index into kDigits. The byte 0x4F gives index 4, then 15, hence "4F".
std::string upperHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Text for an element of the profile: escaped, and readable as XML 1.0 even
// when the SSID's bytes are not UTF-8 or hold control characters (the hex
// element carries the exact bytes).
std::string xmlText(std::string_view s) {
  std::string text = validUtf8(s);
  for (char& c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // XML 1.0 allows no other character below 0x20, not even as a reference, so escaping alone
    // would not do.
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
  }
  return xmlEscape(text);
}

struct Security {
  const char* authentication = "open";
  const char* encryption = "none";
};

// Chooses the profile's authentication and encryption from what Windows reported. A cipher other
// than kCipherTkip is written as AES.
Result<Security> securityOf(const WifiNet& net) {
  const char* encryption = net.Cipher == kCipherTkip ? "TKIP" : "AES";
  switch (net.Auth) {
    case 1:
      return Security{};
    case 4:
      return Security{"WPAPSK", encryption};
    case 7:
      return Security{"WPA2PSK", encryption};
    case 9:
      return Security{"WPA3SAE", encryption};
    case 3:
    case 6:
    case 8:
    case 11:
      if (net.Secure) return fail(kEnterpriseNetwork);
      return Security{};
    default:
      // A secured network of a kind not listed above is tried as WPA2PSK instead of being refused.
      if (net.Secure) return Security{"WPA2PSK", encryption};
      return Security{};
  }
}

const WifiNet* findNet(const std::vector<WifiNet>& nets, const std::string& ssid) {
  auto it =
      std::find_if(nets.begin(), nets.end(), [&](const WifiNet& n) { return n.SSID == ssid; });
  return it == nets.end() ? nullptr : &*it;
}

}  // namespace

// The first item of an SSID fixes Secure, Auth and Cipher; later ones can only raise the signal
// and add the connected and saved marks. Items "Home" at 40 with a profile and "Home" at 70
// connected become one network: signal 70, connected and saved.
std::vector<WifiNet> mergeNetworks(const std::vector<WlanNetwork>& items) {
  std::vector<WifiNet> nets;
  const size_t n = std::min(items.size(), kMaxNetworkItems);
  for (size_t i = 0; i < n; ++i) {
    const WlanNetwork& item = items[i];
    if (item.ssidLength == 0 || item.ssidLength > 32) continue;
    std::string ssid = item.ssid.substr(0, item.ssidLength);
    const int signal = static_cast<int>(std::min<uint32_t>(item.signal, 100));
    const bool connected = item.flags & kNetworkConnected;
    const bool saved = item.flags & kNetworkHasProfile;
    auto it =
        std::find_if(nets.begin(), nets.end(), [&](const WifiNet& w) { return w.SSID == ssid; });
    if (it == nets.end()) {
      nets.push_back({std::move(ssid), signal, item.securityEnabled, connected, saved,
                      item.profileName, item.auth, item.cipher});
      continue;
    }
    // Saved and Profile change together, so the name stays that of the first item that had a
    // profile.
    if (saved && !it->Saved) {
      it->Saved = true;
      it->Profile = item.profileName;
    }
    it->Connected = it->Connected || connected;
    it->Signal = std::max(it->Signal, signal);
  }
  // Stable, so networks equal in both respects keep the order of Windows' list.
  std::stable_sort(nets.begin(), nets.end(), [](const WifiNet& a, const WifiNet& b) {
    if (a.Connected != b.Connected) return a.Connected;
    return a.Signal > b.Signal;
  });
  return nets;
}

std::string xmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string profileNameFor(std::string_view ssid) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
  // control characters, sending valid non-ASCII names to the hexadecimal form.
  const bool plain = validUtf8(ssid) == ssid && std::none_of(ssid.begin(), ssid.end(), [](char c) {
                       return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                     });
  return plain ? std::string(ssid) : upperHex(ssid);
}

Result<std::string> profileXML(const std::string& password, const WifiNet& net) {
  VSK_TRY(security, securityOf(net));
  const bool open = std::string_view(security.authentication) == "open";
  // Checked before any text is built; an open network passes with or without a password and gets
  // no key element.
  if (!open && password.empty()) return fail(kNeedsPassword);
  std::string xml =
      "<?xml version=\"1.0\"?>"
      "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
      "<name>" +
      xmlEscape(profileNameFor(net.SSID)) + "</name><SSIDConfig><SSID><hex>" + upperHex(net.SSID) +
      "</hex><name>" + xmlText(net.SSID) +
      "</name></SSID></SSIDConfig>"
      "<connectionType>ESS</connectionType><connectionMode>auto</connectionMode>"
      "<MSM><security><authEncryption><authentication>" +
      security.authentication + "</authentication><encryption>" + security.encryption +
      "</encryption><useOneX>false</useOneX></authEncryption>";
  if (!open) {
    xml += "<sharedKey><keyType>passPhrase</keyType><protected>false</protected><keyMaterial>" +
           xmlText(password) + "</keyMaterial></sharedKey>";
  }
  xml += "</security></MSM></WLANProfile>";
  return xml;
}

// Both switches must be on for the radio to count as on. A reading without PHYs is unknown, not
// off.
std::optional<bool> Wlan::radio() {
  WlanRadioReading r;
  if (client->queryRadio(iface, r) != kWlanOk || r.phyCount == 0) return std::nullopt;
  return r.software == kRadioStateOn && r.hardware == kRadioStateOn;
}

// An interface that is still joining is not in the state kInterfaceConnected and gives an empty
// SSID, so ctlWifiConnect cannot take a started join for a finished one.
std::pair<std::string, int> Wlan::current() {
  WlanConnection c;
  if (client->queryConnection(iface, c) != kWlanOk || c.isState != kInterfaceConnected) {
    return {"", 0};
  }
  return {c.ssid.substr(0, 32), static_cast<int>(std::min<uint32_t>(c.signal, 100))};
}

std::vector<WifiNet> Wlan::networks() {
  std::vector<WlanNetwork> items;
  if (client->availableNetworks(iface, items) != kWlanOk) return {};
  return mergeNetworks(items);
}

Result<Wlan> openWlan(WlanPort& port) {
  if (!port.loaded()) return fail(kWifiMissing);
  Wlan w;
  if (port.openHandle(w.client) != kWlanOk || !w.client) return fail(kWlanServiceDown);
  std::vector<WlanInterface> ifaces;
  if (w.client->enumInterfaces(ifaces) != kWlanOk || ifaces.empty()) return fail(kNoWifiAdapter);
  w.iface = ifaces.front().guid;
  w.desc = ifaces.front().description;
  return w;
}

Result<Json> Wifi::ctlWifiScan() {
  VSK_TRY(w, openWlan(port_));
  // An unknown radio state (nullopt) is not equal to false, so only a radio known to be off stops
  // the scan.
  if (w.radio() == false) return fail(kWifiOff);
  ignore(ErrorCode{w.client->scan(w.iface)},
         "asking for a Wi-Fi scan (the list below is Windows' latest either way)");
  clock_.sleepFor(kScanWait);
  Json list = Json::array();
  for (const WifiNet& n : w.networks()) {
    // The list is sorted by now, so the cut drops the weakest networks that are not connected.
    if (list.size() == kMaxScanResults) break;
    list.push_back({{"ssid", n.SSID},
                    {"signal", n.Signal},
                    {"secure", n.Secure},
                    {"connected", n.Connected},
                    {"saved", n.Saved}});
  }
  return list;
}

Result<void> Wifi::ctlWifiConnect(const std::string& ssid, const std::string& password) {
  VSK_TRY(w, openWlan(port_));
  if (w.radio() == false) return fail(kWifiOff);
  std::vector<WifiNet> nets = w.networks();
  const WifiNet* net = findNet(nets, ssid);
  if (!net) {
    ignore(ErrorCode{w.client->scan(w.iface)},
           "a Wi-Fi scan for a network not in the list (the list is Windows' latest either way)");
    clock_.sleepFor(kScanWait);
    nets = w.networks();
    // Looked up again because net points into nets, which has just been replaced.
    net = findNet(nets, ssid);
  }
  if (!net) return fail(kNotInRange);

  std::string profile = net->Profile;
  bool created = false;  // a profile of that name is this join's own
  // A given password writes a profile even for a saved network; without one, a saved network is
  // joined through the profile Windows has.
  if (!password.empty() || !net->Saved) {
    VSK_TRY(xml, profileXML(password, *net));
    if (uint32_t code = w.client->setProfile(w.iface, xml); code != kWlanOk) {
      return fail(withCode("Windows rejected the network settings", code));
    }
    profile = profileNameFor(net->SSID);
    // False when the network was already saved under this name, so a failed join leaves that
    // profile in place. "Cafe" saved as "Cafe" gives false; saved as "Cafe 2", the new profile
    // "Cafe" counts as this join's and gives true.
    created = !net->Saved || net->Profile != profile;
  }
  // A join that fails takes back the profile it made: it holds the password
  // and would keep trying a network that did not take it.
  auto failed = [&](std::string text) -> Result<void> {
    if (created) {
      ignore(ErrorCode{w.client->deleteProfile(w.iface, profile)},
             "removing the Wi-Fi profile of a join that failed");
    }
    return fail(std::move(text));
  };
  if (uint32_t code = w.client->connect(w.iface, profile); code != kWlanOk) {
    return failed(withCode("could not start connecting", code));
  }
  // connect only starts the join, so success is read from the interface: up to 20 looks, each
  // after a one-second sleep.
  for (int look = 0; look < kConnectLooks; ++look) {
    clock_.sleepFor(std::chrono::seconds(1));
    if (w.current().first == ssid) return {};
  }
  return failed(kCouldNotConnect);
}

Result<void> Wifi::ctlWifiDisconnect() {
  VSK_TRY(w, openWlan(port_));
  if (uint32_t code = w.client->disconnect(w.iface); code != kWlanOk) {
    return fail(withCode("could not disconnect", code));
  }
  return {};
}

Result<void> Wifi::wlanSetRadio(bool on) {
  VSK_TRY(w, openWlan(port_));
  uint32_t code = w.client->setRadio(w.iface, on);
  if (code == kWlanOk) return {};
  if (code == kErrorAccessDenied) return fail(kWifiNeedsAdmin);
  return fail(withCode("could not switch Wi-Fi", code));
}

Result<void> Wifi::ctlWifiRadio(bool on) {
  // The error of the first way is dropped; the caller gets the result of the WLAN switch.
  if (radios_.radioSet(RadioKind::wifi, on)) return {};
  return wlanSetRadio(on);
}

// Any failure of openWlan, a stopped service included, reads as not present. An unknown radio
// state becomes null, and connected follows from the SSID being non-empty.
Json Wifi::wifiStatus() {
  auto w = openWlan(port_);
  if (!w) return Json{{"present", false}};
  auto radio = w->radio();
  auto [ssid, signal] = w->current();
  return Json{{"present", true},
              {"radio", radio ? Json(*radio) : Json(nullptr)},
              {"connected", !ssid.empty()},
              {"ssid", ssid},
              {"signal", signal},
              {"adapter", w->desc}};
}

bool Wifi::opens() {
  return openWlan(port_).has_value();
}

}  // namespace vsk
