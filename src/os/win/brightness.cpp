// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <highlevelmonitorconfigurationapi.h>
#include <physicalmonitorenumerationapi.h>
#include <wbemidl.h>
#include <wrl/client.h>

#include <cwchar>

#include "os/win/bind.h"
#include "os/win/brightness.h"
#include "os/win/com.h"
#include "os/win/hand_out.h"
#include "os/win/handles.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

using Microsoft::WRL::ComPtr;
using win::handOut;

constexpr CLSID kWbemLocatorClass = {
    0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
constexpr IID kWbemLocatorInterface = {
    0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};

// WMI's interface takes BSTRs, which carry their length in front of the text, so a plain wide
// string pointer will not do for these arguments.
win::Bstr bstr(const std::string& s) {
  return win::Bstr(::SysAllocString(toWide(s).c_str()));
}

// A WMI class, an instance or a method's parameters, which all share one COM interface. To call a
// method with arguments, getObject fetches the class, method gives its input signature,
// spawnInstance makes a fillable copy of that, put sets the values and execMethod sends it.
class WinWmiObject final : public WmiObject {
 public:
  explicit WinWmiObject(ComPtr<IWbemClassObject> o) : o_(std::move(o)) {}
  // Lends the COM pointer to execMethod; this object keeps its ownership.
  IWbemClassObject* get() const { return o_.Get(); }

  HResult get(const std::string& name, WmiValue& out) override {
    VARIANT v;
    ::VariantInit(&v);
    HRESULT hr = o_->Get(toWide(name).c_str(), 0, &v, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    win::VariantContents cleared(&v);
    // The type is reported even when the switch below does not read it; such a value has bits 0
    // and no text. After a failed Get, out is left as it was.
    out = WmiValue{v.vt, 0, std::nullopt};
    switch (v.vt) {
      case VT_I2:
        // Passing through the unsigned type of the same width prevents sign extension: -1 becomes
        // 65535, not a 64-bit value with all bits set. VT_I4 is handled likewise.
        out.bits = static_cast<uint64_t>(static_cast<uint16_t>(v.iVal));
        break;
      case VT_I4:
        out.bits = static_cast<uint64_t>(static_cast<uint32_t>(v.lVal));
        break;
      case VT_UI1:
        out.bits = v.bVal;
        break;
      case VT_UI2:
        out.bits = v.uiVal;
        break;
      case VT_UI4:
        out.bits = v.ulVal;
        break;
      case VT_BSTR:
        // The BSTR's own length is used, so text after an embedded null character is kept. A null
        // BSTR leaves the text unset.
        if (v.bstrVal) out.text = toUtf8(std::wstring_view(v.bstrVal, ::SysStringLen(v.bstrVal)));
        break;
      default:
        break;
    }
    return hr;
  }

  // Sets a property on this local object only; nothing reaches WMI until the object is passed to
  // execMethod. The two accepted types own no memory, so the VARIANT needs no clearing.
  HResult put(const std::string& name, const WmiValue& value) override {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = value.type;
    switch (value.type) {
      case VT_I4:
        v.lVal = static_cast<LONG>(value.bits);
        break;
      case VT_UI1:
        // Keeps the low 8 bits, so 300 would be written as 44; the caller has to stay within 0 to
        // 255.
        v.bVal = static_cast<BYTE>(value.bits);
        break;
      default:
        return E_INVALIDARG;  // the program writes no other type
    }
    return o_->Put(toWide(name).c_str(), 0, &v, 0);
  }

  HResult spawnInstance(std::unique_ptr<WmiObject>& out) override {
    ComPtr<IWbemClassObject> instance;
    HRESULT hr = o_->SpawnInstance(0, instance.GetAddressOf());
    handOut<WinWmiObject>(std::move(instance), out);
    return hr;
  }

  HResult method(const std::string& name, std::unique_ptr<WmiObject>& inSignature) override {
    ComPtr<IWbemClassObject> in;
    // Only the input signature is requested; the null last argument skips the output one.
    HRESULT hr = o_->GetMethod(toWide(name).c_str(), 0, in.GetAddressOf(), nullptr);
    handOut<WinWmiObject>(std::move(in), inSignature);
    return hr;
  }

 private:
  ComPtr<IWbemClassObject> o_;
};

class WinWmiEnumerator final : public WmiEnumerator {
 public:
  explicit WinWmiEnumerator(ComPtr<IEnumWbemClassObject> e) : e_(std::move(e)) {}
  HResult next(uint32_t timeoutMs, std::unique_ptr<WmiObject>& out, uint32_t& returned) override {
    ComPtr<IWbemClassObject> object;
    ULONG n = 0;
    // Asks for one object. The end of the results and a timeout both come back as success codes
    // with a count of 0, so the caller must look at returned and not only for a failure. A
    // timeoutMs of 0xFFFFFFFF becomes -1, which waits without limit.
    HRESULT hr = e_->Next(static_cast<LONG>(timeoutMs), 1, object.GetAddressOf(), &n);
    returned = n;
    handOut<WinWmiObject>(std::move(object), out);
    return hr;
  }

 private:
  ComPtr<IEnumWbemClassObject> e_;
};

class WinWmiServices final : public WmiServices {
 public:
  explicit WinWmiServices(ComPtr<IWbemServices> s) : s_(std::move(s)) {}

  // Applies to later calls through this proxy, so it belongs after connect and before the first
  // query. The impersonation level lets WMI act with the caller's identity. Failure is not
  // returned here.
  void setProxyBlanket() override {
    ignore(::CoSetProxyBlanket(s_.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE),
           "the WMI connection's security (a refused query says so)");
  }

  HResult getObject(const std::string& path, std::unique_ptr<WmiObject>& out) override {
    win::Bstr p = bstr(path);
    ComPtr<IWbemClassObject> object;
    HRESULT hr = s_->GetObject(p.get(), 0, nullptr, object.GetAddressOf(), nullptr);
    handOut<WinWmiObject>(std::move(object), out);
    return hr;
  }

  HResult execQuery(const std::string& query, std::unique_ptr<WmiEnumerator>& out) override {
    win::Bstr language = bstr("WQL"), text = bstr(query);
    ComPtr<IEnumWbemClassObject> results;
    // Returns before the results are ready, so an error in the query may first show in the
    // enumerator's next. Forward-only results can be walked once and not rewound.
    HRESULT hr = s_->ExecQuery(language.get(), text.get(),
                               WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                               results.GetAddressOf());
    handOut<WinWmiEnumerator>(std::move(results), out);
    return hr;
  }

  HResult execMethod(const std::string& objectPath, const std::string& method,
                     WmiObject& in) override {
    win::Bstr path = bstr(objectPath), name = bstr(method);
    // The cast is unchecked: in must be an object that this file created. Both output pointers are
    // null, so the result tells whether the call was carried out, while the method's own return
    // value is not fetched.
    return s_->ExecMethod(path.get(), name.get(), 0, nullptr, static_cast<WinWmiObject&>(in).get(),
                          nullptr, nullptr);
  }

 private:
  ComPtr<IWbemServices> s_;
};

class WinWmiLocator final : public WmiLocator {
 public:
  explicit WinWmiLocator(ComPtr<IWbemLocator> l) : l_(std::move(l)) {}
  HResult connect(const std::string& ns, std::unique_ptr<WmiServices>& out) override {
    win::Bstr name = bstr(ns);
    ComPtr<IWbemServices> services;
    // Null user and password mean the current user's identity. The connection's proxy still has
    // its default security until setProxyBlanket is called.
    HRESULT hr = l_->ConnectServer(name.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                   services.GetAddressOf());
    handOut<WinWmiServices>(std::move(services), out);
    return hr;
  }

 private:
  ComPtr<IWbemLocator> l_;
};

// Looks the function up anew on each call, though the DLL itself is loaded only once. Every caller
// below treats null as a failed call or as nothing to do.
template <class F>
F* dxva2(const char* name) {
  return win::bound<F>(L"dxva2.dll", name);
}
#define VSK_DXVA2(name) dxva2<decltype(::name)>(#name)

BOOL CALLBACK addDisplay(HMONITOR display, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<uintptr_t>*>(list)->push_back(reinterpret_cast<uintptr_t>(display));
  // TRUE continues the enumeration; FALSE would stop it after the first display.
  return TRUE;
}

}  // namespace

HResult WinWmi::createLocator(std::unique_ptr<WmiLocator>& out) {
  ComPtr<IWbemLocator> locator;
  HRESULT hr =
      ::CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorInterface,
                         reinterpret_cast<void**>(locator.GetAddressOf()));
  handOut<WinWmiLocator>(std::move(locator), out);
  return hr;
}

// The numbers are HMONITOR handles, which belong to Windows and are not freed. They can become
// invalid when the display arrangement changes, so they should be fetched again rather than
// stored.
std::vector<uintptr_t> WinDdc::displays() {
  std::vector<uintptr_t> list;
  ::EnumDisplayMonitors(nullptr, nullptr, addDisplay, reinterpret_cast<LPARAM>(&list));
  return list;
}

// One display can stand for several physical monitors, for example when screens are mirrored. The
// count goes on to physicalMonitors and is written only on success.
bool WinDdc::physicalCount(uintptr_t display, uint32_t& count) {
  auto number = VSK_DXVA2(GetNumberOfPhysicalMonitorsFromHMONITOR);
  DWORD n = 0;
  if (!number || !number(reinterpret_cast<HMONITOR>(display), &n)) return false;
  count = n;
  return true;
}

// Opens a handle for each physical monitor, for use with getBrightness and setBrightness. After a
// success the caller must pass the list to destroy, or the handles stay open.
bool WinDdc::physicalMonitors(uintptr_t display, uint32_t count,
                              std::vector<PhysicalMonitor>& out) {
  // Cleared before anything can fail, so a false return never leaves handles from an earlier call
  // in the list.
  out.clear();
  auto get = VSK_DXVA2(GetPhysicalMonitorsFromHMONITOR);
  if (!get || count == 0) return false;
  std::vector<PHYSICAL_MONITOR> list(count);
  if (!get(reinterpret_cast<HMONITOR>(display), count, list.data())) return false;
  for (const PHYSICAL_MONITOR& m : list) {
    // Bounded by the array's size, so a description that fills it without a terminator is still
    // read correctly.
    const size_t n = ::wcsnlen(m.szPhysicalMonitorDescription, PHYSICAL_MONITOR_DESCRIPTION_SIZE);
    out.push_back({reinterpret_cast<uintptr_t>(m.hPhysicalMonitor),
                   toUtf8(std::wstring_view(m.szPhysicalMonitorDescription, n))});
  }
  return true;
}

void WinDdc::destroy(const std::vector<PhysicalMonitor>& monitors) {
  auto destroy = VSK_DXVA2(DestroyPhysicalMonitors);
  if (!destroy || monitors.empty()) return;
  std::vector<PHYSICAL_MONITOR> list(monitors.size());
  for (size_t i = 0; i < monitors.size(); ++i) {
    // Only the handle is carried over; the description stays zeroed.
    list[i].hPhysicalMonitor = reinterpret_cast<HANDLE>(monitors[i].handle);
  }
  destroy(static_cast<DWORD>(list.size()), list.data());
}

// The three values are on the monitor's own scale, not percentages: with a range of 0 to 80, a
// current value of 40 is half brightness. They are written together, and only on success.
bool WinDdc::getBrightness(uintptr_t monitor, uint32_t& minimum, uint32_t& current,
                           uint32_t& maximum) {
  auto get = VSK_DXVA2(GetMonitorBrightness);
  DWORD lo = 0, now = 0, hi = 0;
  if (!get || !get(reinterpret_cast<HANDLE>(monitor), &lo, &now, &hi)) return false;
  minimum = lo, current = now, maximum = hi;
  return true;
}

// Takes a value on the scale that getBrightness reports, between its minimum and maximum. False
// means that the function could not be bound or that the call failed.
bool WinDdc::setBrightness(uintptr_t monitor, uint32_t value) {
  auto set = VSK_DXVA2(SetMonitorBrightness);
  return set && set(reinterpret_cast<HANDLE>(monitor), value);
}

}  // namespace vsk
