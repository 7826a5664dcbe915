// A scripted WLAN service behind the Wi-Fi port: the interface, the radio, the
// networks before and after a scan, the code each call gives, when a connection
// comes up, and a journal of the calls that change something. It counts open
// client handles, so that a test sees every handle closed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/wifi_port.h"

namespace vsk::test {

class FakeWlan final : public WlanPort {
 public:
  bool dll = true;
  uint32_t open = kWlanOk, enumerate = kWlanOk;
  std::vector<WlanInterface> interfaces{{"guid-1", "Wi-Fi 6 AX201"}};
  uint32_t radioCode = kWlanOk;
  WlanRadioReading radio{1, 1, 1};
  std::vector<WlanNetwork> networks, afterScan;  // afterScan: what a scan adds
  uint32_t listCode = kWlanOk;
  std::string connected;  // the SSID joined, "" for none
  uint32_t signal = 70;
  // The connection to the SSID given to connect() comes up at this look (0: never).
  int upAtLook = 1;
  uint32_t profileCode = kWlanOk, connectCode = kWlanOk, disconnectCode = kWlanOk,
           radioSetCode = kWlanOk;

  // "scan", "profile <xml>", "forget <name>", "connect <name>", "disconnect", "radio 1".
  std::vector<std::string> journal;
  int looks = 0;  // current-connection queries since the last connect
  int openClients = 0;

  bool loaded() override { return dll; }
  uint32_t openHandle(std::unique_ptr<WlanClient>& out) override;

  // One access point.
  static WlanNetwork net(std::string ssid, uint32_t signal, uint32_t auth = 7, uint32_t flags = 0,
                         std::string profile = "") {
    WlanNetwork n;
    n.ssidLength = static_cast<uint32_t>(ssid.size());
    n.ssid = std::move(ssid);
    n.signal = signal;
    n.auth = auth;
    n.cipher = 4;
    n.securityEnabled = auth != 1;
    n.flags = flags;
    n.profileName = std::move(profile);
    return n;
  }

 private:
  std::string pending_;                          // the SSID being connected
  std::map<std::string, std::string> profiles_;  // written: name (as in the XML) → SSID
  friend class FakeWlanClient;
};

// The text of the first <tag> element of a profile document, as written.
inline std::string between(const std::string& xml, const std::string& tag) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  const size_t a = xml.find(open);
  if (a == std::string::npos) return "";
  const size_t b = xml.find(close, a);
  return b == std::string::npos ? "" : xml.substr(a + open.size(), b - a - open.size());
}

inline std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

class FakeWlanClient final : public WlanClient {
 public:
  explicit FakeWlanClient(FakeWlan& f) : f_(f) { ++f_.openClients; }
  ~FakeWlanClient() override { --f_.openClients; }

  uint32_t enumInterfaces(std::vector<WlanInterface>& out) override {
    out = f_.interfaces;
    return f_.enumerate;
  }
  uint32_t queryRadio(const std::string&, WlanRadioReading& out) override {
    if (f_.radioCode == kWlanOk) out = f_.radio;
    return f_.radioCode;
  }
  uint32_t queryConnection(const std::string&, WlanConnection& out) override {
    ++f_.looks;
    if (!f_.pending_.empty() && f_.upAtLook > 0 && f_.looks >= f_.upAtLook) {
      f_.connected = f_.pending_;
    }
    if (f_.connected.empty()) return 0x4C7;  // disconnected: no attributes
    out = {1, f_.connected, f_.signal};
    return kWlanOk;
  }
  uint32_t availableNetworks(const std::string&, std::vector<WlanNetwork>& out) override {
    out = f_.networks;
    return f_.listCode;
  }
  uint32_t scan(const std::string&) override {
    f_.journal.push_back("scan");
    f_.networks.insert(f_.networks.end(), f_.afterScan.begin(), f_.afterScan.end());
    return kWlanOk;
  }
  uint32_t setProfile(const std::string&, const std::string& xml) override {
    f_.journal.push_back("profile " + xml);
    if (f_.profileCode == kWlanOk)
      f_.profiles_[between(xml, "name")] = fromHex(between(xml, "hex"));
    return f_.profileCode;
  }
  uint32_t deleteProfile(const std::string&, const std::string& name) override {
    f_.journal.push_back("forget " + name);
    return kWlanOk;
  }
  uint32_t connect(const std::string&, const std::string& name) override {
    f_.journal.push_back("connect " + name);
    f_.looks = 0;
    if (f_.connectCode != kWlanOk) return f_.connectCode;
    // A profile joins its own network.
    f_.pending_ = name;
    for (const auto& n : f_.networks) {
      if (n.profileName == name) f_.pending_ = n.ssid;
    }
    if (auto it = f_.profiles_.find(name); it != f_.profiles_.end()) f_.pending_ = it->second;
    return f_.connectCode;
  }
  uint32_t disconnect(const std::string&) override {
    f_.journal.push_back("disconnect");
    return f_.disconnectCode;
  }
  uint32_t setRadio(const std::string&, bool on) override {
    f_.journal.push_back(std::string("radio ") + (on ? "1" : "0"));
    return f_.radioSetCode;
  }

 private:
  FakeWlan& f_;
};

inline uint32_t FakeWlan::openHandle(std::unique_ptr<WlanClient>& out) {
  if (open != kWlanOk) return open;
  out = std::make_unique<FakeWlanClient>(*this);
  return kWlanOk;
}

}  // namespace vsk::test
