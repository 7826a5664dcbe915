// The calls behind screen brightness, one method per call, in plain types: WMI
// (the built-in panel, WmiMonitorBrightness in ROOT\WMI) and the DDC/CI monitor
// functions of user32 and dxva2.dll (external monitors). Not the rules: the
// arithmetic, the naming and every failure sentence live in controls/brightness.
//
// WMI calls give back the HRESULT that Windows gave; an object handed out
// through an out-parameter is null whenever Windows gave none. WMI objects
// release their Windows object when destroyed and must not outlive the COM work
// that made them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/com_port.h"

namespace vsk {

// The VARIANT types the brightness logic reads and writes.
inline constexpr uint16_t kVtEmpty = 0, kVtI2 = 2, kVtI4 = 3, kVtBstr = 8, kVtUi1 = 17, kVtUi2 = 18,
                          kVtUi4 = 19;

// A VARIANT in plain form: its type, its integer bits (for the integer types)
// and its text (for VT_BSTR; null text is no text).
struct WmiValue {
  uint16_t type = kVtEmpty;
  uint64_t bits = 0;
  std::optional<std::string> text;
};

// IWbemClassObject: a class, an instance or a method signature.
class WmiObject {
 public:
  virtual ~WmiObject() = default;
  // Get (slot 4); the value stays empty when the read fails.
  [[nodiscard]] virtual HResult get(const std::string& name, WmiValue& out) = 0;
  // Put (slot 5), type 0.
  [[nodiscard]] virtual HResult put(const std::string& name, const WmiValue& value) = 0;
  // SpawnInstance (slot 15).
  [[nodiscard]] virtual HResult spawnInstance(std::unique_ptr<WmiObject>& out) = 0;
  // GetMethod (slot 19): the in-signature.
  [[nodiscard]] virtual HResult method(const std::string& name,
                                       std::unique_ptr<WmiObject>& inSignature) = 0;
};

// IEnumWbemClassObject.
class WmiEnumerator {
 public:
  virtual ~WmiEnumerator() = default;
  // Next (slot 4) for one object; returned is how many came.
  [[nodiscard]] virtual HResult next(uint32_t timeoutMs, std::unique_ptr<WmiObject>& out,
                                     uint32_t& returned) = 0;
};

// IWbemServices.
class WmiServices {
 public:
  virtual ~WmiServices() = default;
  // CoSetProxyBlanket with NTLM, call-level authentication, impersonation.
  virtual void setProxyBlanket() = 0;
  // GetObject (slot 6).
  [[nodiscard]] virtual HResult getObject(const std::string& path,
                                          std::unique_ptr<WmiObject>& out) = 0;
  // ExecQuery (slot 20) in WQL, forward-only and returning at once.
  [[nodiscard]] virtual HResult execQuery(const std::string& query,
                                          std::unique_ptr<WmiEnumerator>& out) = 0;
  // ExecMethod (slot 24); no out-parameters are asked for.
  [[nodiscard]] virtual HResult execMethod(const std::string& objectPath, const std::string& method,
                                           WmiObject& in) = 0;
};

// IWbemLocator.
class WmiLocator {
 public:
  virtual ~WmiLocator() = default;
  // ConnectServer (slot 3) as the current user.
  [[nodiscard]] virtual HResult connect(const std::string& ns,
                                        std::unique_ptr<WmiServices>& out) = 0;
};

class WmiPort {
 public:
  virtual ~WmiPort() = default;
  // CoCreateInstance of the WMI locator, in-process.
  [[nodiscard]] virtual HResult createLocator(std::unique_ptr<WmiLocator>& out) = 0;
};

// One PHYSICAL_MONITOR.
struct PhysicalMonitor {
  uintptr_t handle = 0;
  std::string description;  // from UTF-16, as given
};

// The DDC/CI monitor functions. Only ever called under the DDC lock.
class DdcPort {
 public:
  virtual ~DdcPort() = default;
  // EnumDisplayMonitors over the whole desktop: every display handle, in order.
  virtual std::vector<uintptr_t> displays() = 0;
  // GetNumberOfPhysicalMonitorsFromHMONITOR.
  [[nodiscard]] virtual bool physicalCount(uintptr_t display, uint32_t& count) = 0;
  // GetPhysicalMonitorsFromHMONITOR for count monitors.
  [[nodiscard]] virtual bool physicalMonitors(uintptr_t display, uint32_t count,
                                              std::vector<PhysicalMonitor>& out) = 0;
  // DestroyPhysicalMonitors.
  virtual void destroy(const std::vector<PhysicalMonitor>& monitors) = 0;
  // GetMonitorBrightness; the values are left alone on failure.
  [[nodiscard]] virtual bool getBrightness(uintptr_t monitor, uint32_t& minimum, uint32_t& current,
                                           uint32_t& maximum) = 0;
  // SetMonitorBrightness.
  [[nodiscard]] virtual bool setBrightness(uintptr_t monitor, uint32_t value) = 0;
};

}  // namespace vsk
