// Wi-Fi, the radio switch and screen brightness over the real Windows calls
// (under Wine here, which has the WLAN service without an interface, no radio
// class, WMI without a brightness class and monitors without DDC/CI): each gives
// its not-available answer at once, the status keys take their absent forms, a
// profile document is well-formed XML to a real parser, and the radio interfaces
// we declare ourselves keep their slots, an operation's end waited on through
// its completed handler.
#include <windows.h>

#include <msxml2.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "controls/brightness.h"
#include "controls/radios.h"
#include "controls/status.h"
#include "controls/wifi.h"
#include "os/win/brightness.h"
#include "os/win/com.h"
#include "os/win/handles.h"
#include "os/win/radios.h"
#include "os/win/radios_winrt.h"
#include "os/win/status.h"
#include "os/win/wide.h"
#include "os/win/wifi.h"
#include "os/win/win.h"
#include "wine/stand_in.h"

namespace vsk {
namespace {

using Microsoft::WRL::ComPtr;

class WirelessTest : public ::testing::Test {
 protected:
  std::string errorOf(const Result<void>& r) { return r ? "" : r.error().text; }

  WinCom com;
  SystemClock clock;
  ComWorkers workers{com, clock};
  WinWlan wlanPort;
  WinRadios radioPort;
  WinWmi wmiPort;
  WinDdc ddcPort;
  Radios radios{radioPort, workers, clock};
  Wifi wifi{wlanPort, radios, clock};
  Brightness brightness{wmiPort, ddcPort, workers};
};

TEST_F(WirelessTest, WifiFindsTheServiceButNoAdapter) {
  ASSERT_TRUE(wlanPort.loaded());
  auto w = openWlan(wlanPort);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text, kNoWifiAdapter);
  auto scan = wifi.ctlWifiScan();
  ASSERT_FALSE(scan);
  EXPECT_EQ(scan.error().text, kNoWifiAdapter);
  EXPECT_EQ(errorOf(wifi.ctlWifiConnect("Home", "password1")), kNoWifiAdapter);
  EXPECT_EQ(errorOf(wifi.ctlWifiDisconnect()), kNoWifiAdapter);
  EXPECT_FALSE(wifi.opens());
}

TEST_F(WirelessTest, TheRadioSwitchIsNotAvailable) {
  EXPECT_EQ(errorOf(radios.ctlBluetoothRadio(true)), kRadioSwitchMissing);
  RadioReading r = radios.radioState(RadioKind::bluetooth);
  EXPECT_FALSE(r.present);
  EXPECT_FALSE(r.on);
  // Without the radio switch the Wi-Fi switch falls back to WLAN, which has no
  // adapter here.
  EXPECT_EQ(errorOf(wifi.ctlWifiRadio(false)), kNoWifiAdapter);
}

TEST_F(WirelessTest, WmiHasNoBrightnessAndTheMonitorsNoDdc) {
  auto level = brightness.wmiBrightness();
  ASSERT_FALSE(level);
  EXPECT_EQ(level.error().text, kNotSupported);
  auto set = workers.withCOM<void>([this] { return wmiSetBrightness(wmiPort, 50); });
  EXPECT_EQ(errorOf(set), kPanelNotChangeable);

  // Whatever displays Wine lists, none of them speaks DDC/CI.
  EXPECT_TRUE(brightness.monitors().empty());
  EXPECT_EQ(errorOf(brightness.ctlBrightnessSet(50, -1)), kNoBrightness);
}

// An adapter unplugged between listing and using it: every reading call on its
// identity gives Windows' error, and nothing is read from it. (Wine 8 exports
// the changing calls, WlanSetProfile, WlanConnect and the rest, as stubs that end
// the program when called: their logic is covered by the fakes only.)
TEST(WinWlanTest, EveryReadingCallOnAnAdapterThatIsGoneIsRefused) {
  WinWlan port;
  std::unique_ptr<WlanClient> client;
  ASSERT_EQ(port.openHandle(client), 0u);
  ASSERT_TRUE(client);
  const std::string gone(16, '\x5a');  // an interface identity that no adapter has
  WlanRadioReading radio{7, 1, 1};
  WlanConnection connection{1, "Home", 80};
  std::vector<WlanNetwork> networks(1);
  struct Case {
    const char* name;
    std::function<uint32_t()> call;
  } cases[] = {
      {"radio state", [&] { return client->queryRadio(gone, radio); }},
      {"connection", [&] { return client->queryConnection(gone, connection); }},
      {"networks", [&] { return client->availableNetworks(gone, networks); }},
      {"scan", [&] { return client->scan(gone); }},
  };
  for (const auto& c : cases) EXPECT_NE(c.call(), 0u) << c.name;
  EXPECT_EQ(radio.phyCount, 7u);
  EXPECT_EQ(connection.ssid, "Home");
  EXPECT_TRUE(networks.empty());
}

// What Windows does when a monitor goes away between two calls: each call on a
// handle that is no (longer a) monitor fails, and leaves its answers alone.
TEST(WinDdcTest, CallsOnAHandleThatIsNoMonitorFailAndLeaveTheirAnswers) {
  constexpr uintptr_t kNoMonitor = 0xDEAD0;
  WinDdc ddc;
  std::vector<PhysicalMonitor> list{{1, "stale"}};
  EXPECT_FALSE(ddc.physicalMonitors(kNoMonitor, 0, list));
  EXPECT_TRUE(list.empty());
  list = {{1, "stale"}};
  EXPECT_FALSE(ddc.physicalMonitors(kNoMonitor, 1, list));
  EXPECT_TRUE(list.empty());
  uint32_t minimum = 1, current = 2, maximum = 3;
  EXPECT_FALSE(ddc.getBrightness(kNoMonitor, minimum, current, maximum));
  EXPECT_EQ(std::tie(minimum, current, maximum), std::make_tuple(1u, 2u, 3u));
  EXPECT_FALSE(ddc.setBrightness(kNoMonitor, 50));
  ddc.destroy({});
  ddc.destroy({{kNoMonitor, ""}});  // refused by Windows: nothing to free
}

TEST_F(WirelessTest, TheStatusKeysTakeTheirAbsentForms) {
  WinStatus statusPort;
  WinSystem system;
  WinEnv env;
  StatusParts parts;
  parts.brightness = [this] { return brightness.brightnessStatus(); };
  parts.wifi = [this] { return wifi.wifiStatus(); };
  parts.bluetooth = [this] { return radios.bluetoothStatus(); };
  StatusReader reader({statusPort, system, env, clock, parts});
  Json status = reader.ctlStatus();
  EXPECT_EQ(status["brightness"], (Json{{"monitors", Json::array()}}));
  EXPECT_EQ(status["wifi"], (Json{{"present", false}}));
  EXPECT_EQ(status["bluetooth"], (Json{{"present", false}, {"on", false}}));
}

// msxml3's DOM document, as Windows' own components parse a profile.
constexpr CLSID kDomDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
constexpr IID kDomDocumentInterface = {
    0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

std::string elementText(IXMLDOMDocument* doc, const wchar_t* tag) {
  ComPtr<IXMLDOMNodeList> nodes;
  ComPtr<IXMLDOMNode> node;
  BSTR text = nullptr;
  if (FAILED(doc->getElementsByTagName(const_cast<BSTR>(tag), nodes.GetAddressOf())) ||
      FAILED(nodes->get_item(0, node.GetAddressOf())) || !node || FAILED(node->get_text(&text))) {
    return "(none)";
  }
  win::Bstr owned(text);
  return toUtf8(std::wstring_view(text, ::SysStringLen(text)));
}

TEST(WifiProfile, ASecuredNetworksProfileParsesAsXml) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    WifiNet net;
    net.SSID = "Tom & Jerry's <5G>";
    net.Secure = true;
    net.Auth = 7;
    net.Cipher = 4;
    const std::string password = "p&ss<w>\"rd'1";
    auto xml = profileXML(password, net);
    ASSERT_TRUE(xml) << xml.error().text;

    ComPtr<IXMLDOMDocument> doc;
    ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(kDomDocument30, nullptr, CLSCTX_INPROC_SERVER,
                                             kDomDocumentInterface,
                                             reinterpret_cast<void**>(doc.GetAddressOf()))));
    win::Bstr text(::SysAllocString(toWide(*xml).c_str()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_TRUE(SUCCEEDED(doc->loadXML(text.get(), &ok)));
    ASSERT_EQ(ok, VARIANT_TRUE);  // the document holds a password: not printed
    EXPECT_EQ(elementText(doc.Get(), L"name"), net.SSID);
    EXPECT_EQ(elementText(doc.Get(), L"hex"), "546F6D2026204A657272792773203C35473E");
    EXPECT_EQ(elementText(doc.Get(), L"authentication"), "WPA2PSK");
    EXPECT_EQ(elementText(doc.Get(), L"keyMaterial"), password);
  }
  ::CoUninitialize();
}

// Stand-ins for the Windows objects, to call through the tables by position.
using test::StandIn;

struct StandInRadio : StandIn<win::IRadio> {
  std::string called;
  HRESULT STDMETHODCALLTYPE SetStateAsync(int32_t state,
                                          win::IRadioAsyncOperation<int32_t>**) override {
    called = "SetStateAsync " + std::to_string(state);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(int32_t* s) override {
    *s = 2;
    called = "get_State";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Kind(int32_t* k) override {
    *k = 3;
    called = "get_Kind";
    return S_OK;
  }
};

struct StandInStatics : StandIn<win::IRadioStatics> {
  std::string called;
  HRESULT STDMETHODCALLTYPE GetRadiosAsync(win::IRadioAsyncOperation<win::IRadioList*>**) override {
    called = "GetRadiosAsync";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestAccessAsync(win::IRadioAsyncOperation<int32_t>**) override {
    called = "RequestAccessAsync";
    return S_OK;
  }
};

struct StandInList : StandIn<win::IRadioList> {
  std::string called;
  HRESULT STDMETHODCALLTYPE GetAt(uint32_t i, win::IRadio**) override {
    called = "GetAt " + std::to_string(i);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Size(uint32_t* n) override {
    *n = 4;
    called = "get_Size";
    return S_OK;
  }
};

struct StandInOperation : StandIn<win::IRadioAsyncOperation<int32_t>> {
  std::string called;
  HRESULT STDMETHODCALLTYPE put_Completed(win::IRadioCompletedHandler*) override {
    called = "put_Completed";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResults(int32_t* r) override {
    *r = 1;
    called = "GetResults";
    return S_OK;
  }
};

struct StandInInfo : StandIn<win::IRadioAsyncInfo> {
  std::string called;
  HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Status(int32_t* s) override {
    *s = 1;
    called = "get_Status";
    return S_OK;
  }
};

// The method at a slot of the object's table, called the way Windows' callers do.
template <class... A, class O>
HRESULT callSlot(O* object, int slot, A... args) {
  using Slot = HRESULT(STDMETHODCALLTYPE*)(O*, A...);
  void** table = *reinterpret_cast<void***>(object);
  return reinterpret_cast<Slot>(table[slot])(object, args...);
}

TEST(RadioInterfaces, MethodsSitAtTheirSlots) {
  int32_t n = 0;
  uint32_t u = 0;
  void* out = nullptr;

  StandInRadio radio;
  EXPECT_EQ((callSlot<int32_t, void**>(static_cast<win::IRadio*>(&radio), 6, 1, &out)), S_OK);
  EXPECT_EQ(radio.called, "SetStateAsync 1");
  EXPECT_EQ(callSlot<int32_t*>(static_cast<win::IRadio*>(&radio), 9, &n), S_OK);
  EXPECT_EQ(radio.called, "get_State");
  EXPECT_EQ(callSlot<int32_t*>(static_cast<win::IRadio*>(&radio), 11, &n), S_OK);
  EXPECT_EQ(radio.called, "get_Kind");

  StandInStatics statics;
  EXPECT_EQ(callSlot<void**>(static_cast<win::IRadioStatics*>(&statics), 6, &out), S_OK);
  EXPECT_EQ(statics.called, "GetRadiosAsync");
  EXPECT_EQ(callSlot<void**>(static_cast<win::IRadioStatics*>(&statics), 9, &out), S_OK);
  EXPECT_EQ(statics.called, "RequestAccessAsync");

  StandInList list;
  EXPECT_EQ((callSlot<uint32_t, void**>(static_cast<win::IRadioList*>(&list), 6, 2u, &out)), S_OK);
  EXPECT_EQ(list.called, "GetAt 2");
  EXPECT_EQ(callSlot<uint32_t*>(static_cast<win::IRadioList*>(&list), 7, &u), S_OK);
  EXPECT_EQ(list.called, "get_Size");

  StandInOperation op;
  EXPECT_EQ(callSlot<void*>(static_cast<win::IRadioAsyncOperation<int32_t>*>(&op), 6, out), S_OK);
  EXPECT_EQ(op.called, "put_Completed");
  EXPECT_EQ(callSlot<int32_t*>(static_cast<win::IRadioAsyncOperation<int32_t>*>(&op), 8, &n), S_OK);
  EXPECT_EQ(op.called, "GetResults");

  StandInInfo info;
  EXPECT_EQ(callSlot<int32_t*>(static_cast<win::IRadioAsyncInfo*>(&info), 7, &n), S_OK);
  EXPECT_EQ(info.called, "get_Status");
}

// An operation that ends on a thread of its own, as Windows' do, calling the
// handler the way Windows holds it: by the handler's own interface, agile.
struct EndingOperation : StandIn<win::IRadioAsyncOperation<int32_t>> {
  HRESULT takes = S_OK;
  IID asked{};
  std::thread ender;
  HRESULT STDMETHODCALLTYPE put_Completed(win::IRadioCompletedHandler* handler) override {
    if (FAILED(takes)) return takes;
    ComPtr<win::IRadioCompletedHandler> held;
    if (FAILED(handler->QueryInterface(win::kAccessCompletedInterface,
                                       reinterpret_cast<void**>(held.GetAddressOf()))))
      return E_NOINTERFACE;
    ComPtr<IUnknown> agile;
    if (FAILED(handler->QueryInterface(win::kAgileObjectInterface,
                                       reinterpret_cast<void**>(agile.GetAddressOf()))))
      return E_NOINTERFACE;
    ender = std::thread([held = std::move(held)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      held->Invoke(nullptr, 1);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResults(int32_t*) override { return E_NOTIMPL; }
  ~EndingOperation() {
    if (ender.joinable()) ender.join();
  }
};

TEST(RadioInterfaces, AnOperationsEndIsWaitedOnThroughItsHandler) {
  // Without the handler's call the wait would last the whole hour.
  EndingOperation op;
  EXPECT_EQ(win::waitForEnd(&op, std::chrono::hours(1)), S_OK);

  EndingOperation refusing;
  refusing.takes = E_ACCESSDENIED;
  EXPECT_EQ(win::waitForEnd(&refusing, std::chrono::hours(1)), E_ACCESSDENIED);
}

}  // namespace
}  // namespace vsk
