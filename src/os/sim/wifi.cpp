/*
 * Plays Windows' WLAN client functions over the profile's "wifi" section. SimWlan::openHandle
 * hands out a SimClient, which holds no state of its own: its calls check the interface, then read
 * a copy of the section or edit it through SimPc::change, so clients of one SimPc see each other's
 * changes. connect leaves a "connecting" entry, and repeated queryConnection calls turn it into
 * "connected". Events are recorded after the edit, once change has released the lock.
 */
#include "os/sim/wifi.h"

#include <algorithm>

#include "base/json.h"

namespace vsk {
namespace {

// What Windows' WLAN functions answer.
constexpr uint32_t kServiceNotRunning = 1062;  // ERROR_SERVICE_NOT_ACTIVE
constexpr uint32_t kNotFound = 1168;           // ERROR_NOT_FOUND
constexpr uint32_t kBadProfile = 1206;         // ERROR_BAD_PROFILE
constexpr uint32_t kDeviceOff = 21;            // ERROR_NOT_READY
constexpr char kSimGuid[] = "sim-wifi-interface";

// Gives the text from the first opening tag to the next closing one, or "" when either is missing.
// Tags with attributes do not match. For "name" the first hit in a WLAN profile is the profile's
// own name, which stands before the network's.
std::string between(const std::string& xml, const std::string& tag) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  size_t a = xml.find(open);
  if (a == std::string::npos) return "";
  a += open.size();
  size_t b = xml.find(close, a);
  return b == std::string::npos ? "" : xml.substr(a, b - a);
}

// Goes through the text once, so a character just produced does not start another reference:
// "&amp;lt;" comes out as "&lt;". Unknown references are copied as they are.
std::string unescapeXML(const std::string& s) {
  static const std::pair<std::string_view, char> kRefs[] = {
      {"&amp;", '&'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#34;", '"'}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    for (const auto& [ref, c] : kRefs) {
      if (s.compare(i, ref.size(), ref) == 0) {
        out += c;
        i += ref.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

// Two digits make one byte: "4142" gives "AB". std::stoi throws when a pair does not start with a
// hex digit, so setProfile checks the digits and the even length first.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Gives a copy, or an empty array when the member is missing or no array, so callers can loop
// without checks. contains must come before [], which on a const object needs the key to exist.
Json list(const Json& wifi, const char* key) {
  return wifi.is_object() && wifi.contains(key) && wifi[key].is_array() ? wifi[key] : Json::array();
}

// A missing switch counts as on, so a profile has to name just what is off.
bool switchOn(const Json& wifi, const char* key) {
  return memberBool(wifi, key).value_or(true);
}

class SimClient final : public WlanClient {
 public:
  explicit SimClient(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}

  uint32_t enumInterfaces(std::vector<WlanInterface>& out) override {
    out.clear();
    // A PC without an adapter is no error: the call succeeds with an empty list.
    if (auto adapter = memberString(wifi(), "adapter")) out.push_back({kSimGuid, *adapter});
    return kWlanOk;
  }

  uint32_t queryRadio(const std::string& iface, WlanRadioReading& out) override {
    Json w = wifi();
    if (!known(iface, w)) return kNotFound;
    out.phyCount = 1;
    // 1 is on and 2 is off, as in Windows' radio states.
    out.software = switchOn(w, "radio") ? 1 : 2;
    out.hardware = switchOn(w, "hardwareRadio") ? 1 : 2;
    return kWlanOk;
  }

  uint32_t queryConnection(const std::string& iface, WlanConnection& out) override {
    if (!known(iface, wifi())) return kNotFound;
    std::string ssid;
    // Each call is one look, and looking is what moves the connection on. With "left" at 3, two
    // calls store 2 and 1 and report disconnected; the third makes it 0, sets "connected" and
    // already reports the network. Reading and storing in one change keeps two callers from using
    // the same look.
    pc_->change("wifi", [&](Json& w) {
      // A connection under way comes up after its number of looks.
      if (w.contains("connecting") && w["connecting"].is_object()) {
        Json& c = w["connecting"];
        int64_t left = memberInt(c, "left").value_or(1) - 1;
        if (left <= 0) {
          w["connected"] = memberString(c, "ssid").value_or("");
          w.erase("connecting");
        } else {
          c["left"] = left;
        }
      }
      ssid = memberString(w, "connected").value_or("");
    });
    if (ssid.empty()) return 4;  // WLAN_INTERFACE_STATE disconnected: no attributes
    out.isState = 1;
    out.ssid = ssid;
    // Reads the section again, so it has to stay outside the change above, which holds the lock. A
    // connected network missing from "networks" gets signal 0.
    out.signal = strongest(ssid);
    return kWlanOk;
  }

  uint32_t availableNetworks(const std::string& iface, std::vector<WlanNetwork>& out) override {
    Json w = wifi();
    if (!known(iface, w)) return kNotFound;
    out.clear();
    // With either switch off the scan list is empty, yet the call succeeds.
    if (!switchOn(w, "radio") || !switchOn(w, "hardwareRadio")) return kWlanOk;
    const std::string connected = memberString(w, "connected").value_or("");
    for (const Json& n : list(w, "networks")) {
      WlanNetwork item;
      item.ssid = memberString(n, "ssid").value_or("");
      item.ssidLength = static_cast<uint32_t>(item.ssid.size());
      item.signal = static_cast<uint32_t>(memberInt(n, "signal").value_or(50));
      item.auth = static_cast<uint32_t>(memberInt(n, "auth").value_or(1));
      item.cipher = static_cast<uint32_t>(memberInt(n, "cipher").value_or(0));
      // Follows from "auth" alone, where 1 is open; a "password" in the profile does not make a
      // network show as secured.
      item.securityEnabled = item.auth != 1;
      // Flag 1 marks the connected network and 2 one with a stored profile, so both together give
      // 3. The empty check matters because "connected" is "" when there is no connection, which
      // would match a network without a name.
      if (!item.ssid.empty() && item.ssid == connected) item.flags |= 1;
      if (auto p = profileFor(w, item.ssid)) {
        item.flags |= 2;
        item.profileName = *p;
      }
      out.push_back(std::move(item));
    }
    return kWlanOk;
  }

  uint32_t scan(const std::string& iface) override {
    if (!known(iface, wifi())) return kNotFound;
    pc_->record("wifi_scan");
    return kWlanOk;
  }

  uint32_t setProfile(const std::string& iface, const std::string& xml) override {
    if (!known(iface, wifi())) return kNotFound;
    const std::string name = unescapeXML(between(xml, "name"));
    const std::string hex = between(between(xml, "SSID"), "hex");
    // Checked before fromHex runs: "4A6F" passes, while "4A6" and the lower-case "4a6f" are
    // refused.
    if (name.empty() || hex.empty() || hex.size() % 2 ||
        hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
      return kBadProfile;
    }
    const std::string auth = between(xml, "authentication");
    Json profile{
        {"name", name}, {"ssid", fromHex(hex)}, {"key", unescapeXML(between(xml, "keyMaterial"))}};
    pc_->change("wifi", [&](Json& w) {
      if (!w.contains("profiles") || !w["profiles"].is_array()) w["profiles"] = Json::array();
      Json& profiles = w["profiles"];
      auto same = [&](const Json& p) { return memberString(p, "name") == name; };
      // A profile of the same name is replaced, not doubled, and the new one goes to the end.
      // Entries without a name match nothing here and stay.
      profiles.erase(std::remove_if(profiles.begin(), profiles.end(), same), profiles.end());
      profiles.push_back(profile);
    });
    // The event carries the name and the security methods but not the key.
    pc_->record(
        "wifi_profile",
        {{"name", name}, {"authentication", auth}, {"encryption", between(xml, "encryption")}});
    return kWlanOk;
  }

  uint32_t deleteProfile(const std::string& iface, const std::string& profileName) override {
    if (!known(iface, wifi())) return kNotFound;
    bool found = false;
    pc_->change("wifi", [&](Json& w) {
      if (!w.contains("profiles") || !w["profiles"].is_array()) return;
      Json& profiles = w["profiles"];
      auto named = [&](const Json& p) { return memberString(p, "name") == profileName; };
      auto end = std::remove_if(profiles.begin(), profiles.end(), named);
      // Must be read before erase, which invalidates the iterator.
      found = end != profiles.end();
      profiles.erase(end, profiles.end());
    });
    if (!found) return kNotFound;
    pc_->record("wifi_profile_deleted", {{"name", profileName}});
    return kWlanOk;
  }

  uint32_t connect(const std::string& iface, const std::string& profileName) override {
    Json w = wifi();
    if (!known(iface, w)) return kNotFound;
    if (!switchOn(w, "radio") || !switchOn(w, "hardwareRadio")) return kDeviceOff;
    Json profile;
    for (const Json& p : list(w, "profiles")) {
      // With duplicate names in a loaded profile the last one counts.
      if (memberString(p, "name") == profileName) profile = p;
    }
    if (profile.is_null()) return kNotFound;
    const std::string ssid = memberString(profile, "ssid").value_or("");
    const std::string key = memberString(profile, "key").value_or("");
    // Windows starts connecting either way; a wrong key or a network out of
    // range just never comes up.
    bool comesUp = false;
    int64_t looks = 1;
    for (const Json& n : list(w, "networks")) {
      if (memberString(n, "ssid") != ssid) continue;
      auto password = memberString(n, "password");
      // A network without a "password" accepts whatever key the profile has.
      if (!password || *password == key) {
        comesUp = true;
        // Several entries may share one name: a single match is enough, and the largest "looks"
        // among the matches is used, so 1 and 3 give 3. Starting from 1 also lifts 0 or less to 1.
        looks = std::max<int64_t>(looks, memberInt(n, "looks").value_or(1));
      }
    }
    // This w is the live section, not the copy above. The present connection ends at once, even if
    // the new one cannot come up, and an earlier attempt is replaced or erased so that it cannot
    // finish later.
    pc_->change("wifi", [&](Json& w) {
      w["connected"] = "";
      if (comesUp) {
        w["connecting"] = Json{{"ssid", ssid}, {"left", looks}};
      } else {
        w.erase("connecting");
      }
    });
    pc_->record("wifi_connect", {{"profile", profileName}});
    return kWlanOk;
  }

  uint32_t disconnect(const std::string& iface) override {
    if (!known(iface, wifi())) return kNotFound;
    pc_->change("wifi", [](Json& w) {
      w["connected"] = "";
      // Without this, an attempt under way would still come up at a later look.
      w.erase("connecting");
    });
    pc_->record("wifi_disconnect");
    return kWlanOk;
  }

  uint32_t setRadio(const std::string& iface, bool on) override {
    if (!known(iface, wifi())) return kNotFound;
    pc_->change("wifi", [&](Json& w) {
      w["radio"] = on;
      // Switching off ends the connection and any attempt; switching on does not restore them.
      // "hardwareRadio" stays as it is, so with that off no networks show.
      if (!on) {
        w["connected"] = "";
        w.erase("connecting");
      }
    });
    pc_->record("wifi_radio", {{"on", on}});
    return kWlanOk;
  }

 private:
  Json wifi() const { return pc_->section("wifi"); }

  // The interface is still there (an adapter can go between two calls).
  static bool known(const std::string& iface, const Json& w) {
    return iface == kSimGuid && memberString(w, "adapter").has_value();
  }

  static std::optional<std::string> profileFor(const Json& w, const std::string& ssid) {
    for (const Json& p : list(w, "profiles")) {
      // The first profile for the network decides; if it has no name, the network is listed as
      // having none.
      if (memberString(p, "ssid") == ssid) return memberString(p, "name");
    }
    return std::nullopt;
  }

  uint32_t strongest(const std::string& ssid) const {
    // Starting at 0 keeps a negative signal from wrapping in the cast.
    int64_t best = 0;
    for (const Json& n : list(wifi(), "networks")) {
      if (memberString(n, "ssid") == ssid)
        best = std::max(best, memberInt(n, "signal").value_or(0));
    }
    return static_cast<uint32_t>(best);
  }

  std::shared_ptr<SimPc> pc_;
};

}  // namespace

bool SimWlan::loaded() {
  return memberBool(pc_->section("wifi"), "dll").value_or(true);
}

uint32_t SimWlan::openHandle(std::unique_ptr<WlanClient>& out) {
  // Checked just at opening: a client opened earlier goes on answering after "service" turns
  // false. On failure out is left untouched.
  if (!memberBool(pc_->section("wifi"), "service").value_or(true)) return kServiceNotRunning;
  out = std::make_unique<SimClient>(pc_);
  return kWlanOk;
}

}  // namespace vsk
