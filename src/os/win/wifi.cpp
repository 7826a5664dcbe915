// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <wlanapi.h>

#include <algorithm>
#include <cstring>

#include "os/win/bind.h"
#include "os/win/handles.h"
#include "os/win/wide.h"
#include "os/win/wifi.h"

namespace vsk {
namespace {

constexpr wchar_t kWlanDll[] = L"wlanapi.dll";

template <class F>
F* wlanFunction(const char* name) {
  return win::bound<F>(kWlanDll, name);
}
// The name serves twice: decltype takes the signature from wlanapi.h, so calls are type-checked,
// and the text is what gets looked up. The result can be null, and each caller tests it before
// calling.
#define VSK_WLAN(name) wlanFunction<decltype(::name)>(#name)

// An interface id travels outside this file as the 16 raw bytes of its GUID, in memory order and
// not as readable text; guidOf turns it back.
std::string guidBytes(const GUID& g) {
  return std::string(reinterpret_cast<const char*>(&g), sizeof g);
}

// Copies at most 16 bytes: a longer string is cut, and a shorter one leaves the rest of the GUID
// zero, so a malformed id never reads or writes out of bounds.
GUID guidOf(const std::string& bytes) {
  GUID g{};
  std::memcpy(&g, bytes.data(), std::min(bytes.size(), sizeof g));
  return g;
}

std::string ssidText(const DOT11_SSID& ssid) {
  // The reported length is capped at the 32 bytes that ucSSID holds, so the copy stays inside the
  // array. The bytes are taken as they are, with no conversion to UTF-8, and may include zeros.
  ULONG n = std::min<ULONG>(ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH);
  return std::string(reinterpret_cast<const char*>(ssid.ucSSID), n);
}

// Owns one WLAN handle and uses it for every call. Each method binds its function, answers
// ERROR_PROC_NOT_FOUND when that fails, and otherwise passes on the Windows result code, apart
// from ERROR_INVALID_DATA for a reply that is missing or too short.
class WinWlanClient final : public WlanClient {
 public:
  explicit WinWlanClient(win::WlanHandle h) : h_(std::move(h)) {}

  uint32_t enumInterfaces(std::vector<WlanInterface>& out) override {
    // Emptied before anything can fail, so an error never leaves the caller with an earlier list.
    out.clear();
    auto enumerate = VSK_WLAN(WlanEnumInterfaces);
    if (!enumerate) return ERROR_PROC_NOT_FOUND;
    WLAN_INTERFACE_INFO_LIST* list = nullptr;
    DWORD r = enumerate(h_.get(), nullptr, &list);
    // Takes ownership before the result is tested, so the early return below and a throwing
    // push_back both release the list.
    win::WlanMemory owned(list);
    if (r != ERROR_SUCCESS || !list) return r;
    const WLAN_INTERFACE_INFO* items = list->InterfaceInfo;
    for (DWORD i = 0; i < list->dwNumberOfItems; ++i) {
      out.push_back({guidBytes(items[i].InterfaceGuid), toUtf8(items[i].strInterfaceDescription)});
    }
    return r;
  }

  uint32_t queryRadio(const std::string& iface, WlanRadioReading& out) override {
    win::WlanMemory block;
    DWORD size = 0;
    DWORD r = query(iface, wlan_intf_opcode_radio_state, block, size);
    if (r != ERROR_SUCCESS) return r;
    if (size < sizeof(DWORD)) return ERROR_INVALID_DATA;
    const auto* state = static_cast<const WLAN_RADIO_STATE*>(block.get());
    out.phyCount = state->dwNumberOfPhys;
    // Only the first PHY is reported, however many there are. With none, software and hardware
    // keep whatever values the caller put in them, so phyCount has to be read first.
    if (state->dwNumberOfPhys > 0) {
      out.software = state->PhyRadioState[0].dot11SoftwareRadioState;
      out.hardware = state->PhyRadioState[0].dot11HardwareRadioState;
    }
    return r;
  }

  uint32_t queryConnection(const std::string& iface, WlanConnection& out) override {
    win::WlanMemory block;
    DWORD size = 0;
    DWORD r = query(iface, wlan_intf_opcode_current_connection, block, size);
    if (r != ERROR_SUCCESS) return r;
    // The fields below are read straight out of the block, so a reply shorter than the whole
    // structure is refused first.
    if (size < sizeof(WLAN_CONNECTION_ATTRIBUTES)) return ERROR_INVALID_DATA;
    const auto* attrs = static_cast<const WLAN_CONNECTION_ATTRIBUTES*>(block.get());
    out.isState = attrs->isState;
    out.ssid = ssidText(attrs->wlanAssociationAttributes.dot11Ssid);
    out.signal = attrs->wlanAssociationAttributes.wlanSignalQuality;
    return r;
  }

  uint32_t availableNetworks(const std::string& iface, std::vector<WlanNetwork>& out) override {
    out.clear();
    auto list = VSK_WLAN(WlanGetAvailableNetworkList);
    if (!list) return ERROR_PROC_NOT_FOUND;
    GUID g = guidOf(iface);
    WLAN_AVAILABLE_NETWORK_LIST* nets = nullptr;
    DWORD r = list(h_.get(), &g, 0, nullptr, &nets);
    win::WlanMemory owned(nets);
    if (r != ERROR_SUCCESS || !nets) return r;
    const WLAN_AVAILABLE_NETWORK* items = nets->Network;
    for (DWORD i = 0; i < nets->dwNumberOfItems; ++i) {
      const WLAN_AVAILABLE_NETWORK& n = items[i];
      WlanNetwork item;
      // Kept as Windows reported it, while ssid is capped: a reported length of 40 would give
      // ssidLength 40 beside a 32-byte ssid.
      item.ssidLength = n.dot11Ssid.uSSIDLength;
      item.ssid = ssidText(n.dot11Ssid);
      item.profileName = toUtf8(n.strProfileName);
      item.signal = n.wlanSignalQuality;
      item.securityEnabled = n.bSecurityEnabled != FALSE;
      item.auth = n.dot11DefaultAuthAlgorithm;
      item.cipher = n.dot11DefaultCipherAlgorithm;
      item.flags = n.dwFlags;
      out.push_back(std::move(item));
    }
    return r;
  }

  uint32_t scan(const std::string& iface) override {
    auto scan = VSK_WLAN(WlanScan);
    if (!scan) return ERROR_PROC_NOT_FOUND;
    GUID g = guidOf(iface);
    // Success means only that the scan was started. It runs on in the background, and its findings
    // appear in a later availableNetworks call.
    return scan(h_.get(), &g, nullptr, nullptr, nullptr);
  }

  uint32_t setProfile(const std::string& iface, const std::string& profileXML) override {
    auto set = VSK_WLAN(WlanSetProfile);
    if (!set) return ERROR_PROC_NOT_FOUND;
    GUID g = guidOf(iface);
    std::wstring xml = toWide(profileXML);
    DWORD reason = 0;
    // TRUE lets the new document replace a profile of the same name; with FALSE, setting an
    // existing profile would fail.
    DWORD r = set(h_.get(), &g, 0, xml.c_str(), nullptr, TRUE, nullptr, &reason);
    // The document holds the password: no copy of it stays in memory here.
    SecureZeroMemory(xml.data(), xml.size() * sizeof(wchar_t));
    return r;
  }

  uint32_t deleteProfile(const std::string& iface, const std::string& profileName) override {
    auto remove = VSK_WLAN(WlanDeleteProfile);
    if (!remove) return ERROR_PROC_NOT_FOUND;
    GUID g = guidOf(iface);
    std::wstring name = toWide(profileName);
    return remove(h_.get(), &g, name.c_str(), nullptr);
  }

  uint32_t connect(const std::string& iface, const std::string& profileName) override {
    auto connect = VSK_WLAN(WlanConnect);
    if (!connect) return ERROR_PROC_NOT_FOUND;
    GUID g = guidOf(iface);
    // Must live until connect returns, because params holds a pointer into it and not a copy.
    std::wstring name = toWide(profileName);
    WLAN_CONNECTION_PARAMETERS params{};
    params.wlanConnectionMode = wlan_connection_mode_profile;
    params.strProfile = name.c_str();
    // In profile mode the network's name comes from the stored profile, so setProfile has to have
    // saved one under this name beforehand.
    params.pDot11Ssid = nullptr;
    params.pDesiredBssidList = nullptr;
    params.dot11BssType = dot11_BSS_type_infrastructure;
    params.dwFlags = 0;
    // Returns once the request is accepted, before the association is complete; queryConnection
    // shows the state it has reached.
    return connect(h_.get(), &g, &params, nullptr);
  }

  uint32_t disconnect(const std::string& iface) override {
    auto disconnect = VSK_WLAN(WlanDisconnect);
    if (!disconnect) return ERROR_PROC_NOT_FOUND;
    GUID g = guidOf(iface);
    return disconnect(h_.get(), &g, nullptr);
  }

  uint32_t setRadio(const std::string& iface, bool on) override {
    auto set = VSK_WLAN(WlanSetInterface);
    if (!set) return ERROR_PROC_NOT_FOUND;
    GUID g = guidOf(iface);
    // Software can switch only the software state; the hardware state belongs to the device, so it
    // is passed as unknown. Index 0 addresses a single PHY, in line with queryRadio, which reports
    // only the first entry.
    WLAN_PHY_RADIO_STATE state{};
    state.dwPhyIndex = 0;
    state.dot11SoftwareRadioState = on ? dot11_radio_state_on : dot11_radio_state_off;
    state.dot11HardwareRadioState = dot11_radio_state_unknown;
    return set(h_.get(), &g, wlan_intf_opcode_radio_state, sizeof state, &state, nullptr);
  }

 private:
  // WlanQueryInterface; a null block counts as a failure.
  DWORD query(const std::string& iface, WLAN_INTF_OPCODE opcode, win::WlanMemory& block,
              DWORD& size) {
    auto query = VSK_WLAN(WlanQueryInterface);
    if (!query) return ERROR_PROC_NOT_FOUND;
    GUID g = guidOf(iface);
    void* data = nullptr;
    size = 0;
    DWORD r = query(h_.get(), &g, opcode, nullptr, &size, &data, nullptr);
    // Handed to the caller's owner before the result is looked at, so the block is released on
    // failure too. After ERROR_SUCCESS the callers can therefore dereference it without a null
    // test of their own.
    block.reset(data);
    if (r == ERROR_SUCCESS && !data) return ERROR_INVALID_DATA;
    return r;
  }

  win::WlanHandle h_;
};

}  // namespace

namespace win {
// A handle can only have come from WlanOpenHandle in the same DLL, so when the function cannot be
// bound there is nothing open to close.
void closeWlanHandle(HANDLE h) {
  if (auto close = VSK_WLAN(WlanCloseHandle)) close(h, nullptr);
}
void freeWlanMemory(void* block) {
  if (auto free = VSK_WLAN(WlanFreeMemory)) free(block);
}
}  // namespace win

bool WinWlan::loaded() {
  // Tests for the DLL alone. A WLAN service that is not running shows up later, in the result of
  // openHandle.
  return win::systemModule(kWlanDll) != nullptr;
}

uint32_t WinWlan::openHandle(std::unique_ptr<WlanClient>& out) {
  // Drops any client the caller still held before a new handle is opened, and leaves out empty on
  // every failure.
  out.reset();
  auto open = VSK_WLAN(WlanOpenHandle);
  if (!open) return ERROR_PROC_NOT_FOUND;
  DWORD negotiated = 0;
  HANDLE h = nullptr;
  // The 2 requests the client version used since Windows Vista; the version agreed on comes back
  // in negotiated.
  DWORD r = open(2, nullptr, &negotiated, &h);
  win::WlanHandle owned(h);
  // The handle moves into the client, which keeps it for its lifetime. Otherwise owned still has
  // it and releases it on return.
  if (r == ERROR_SUCCESS && owned) out = std::make_unique<WinWlanClient>(std::move(owned));
  return r;
}

}  // namespace vsk
