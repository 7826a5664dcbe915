#include "controls/brightness.h"

#include <algorithm>

#include "base/text.h"

namespace vsk {
namespace {

constexpr uint32_t kWmiTimeoutMs = 5000;

bool isInteger(uint16_t type) {
  return type == kVtI2 || type == kVtI4 || type == kVtUi1 || type == kVtUi2 || type == kVtUi4;
}

}  // namespace

std::optional<int> ddcLevelFrom(uint32_t minimum, uint32_t current, uint32_t maximum) {
  if (minimum >= maximum) return std::nullopt;
  // A monitor that reports beyond its own range is read at the nearer end
  // rather than wrapping round.
  current = std::clamp(current, minimum, maximum);
  return static_cast<int>((current - minimum) * 100u / (maximum - minimum));
}

uint32_t ddcValueFor(uint32_t minimum, uint32_t maximum, int level) {
  const uint32_t l = static_cast<uint32_t>(std::clamp(level, 0, 100));
  if (maximum < minimum) return minimum;
  return minimum + l * (maximum - minimum) / 100u;
}

std::string monitorName(const std::string& description, int k) {
  std::string name = trim(description);
  if (name.empty() || equalsIgnoreCase(name, "Generic PnP Monitor")) {
    return "Monitor " + std::to_string(k);
  }
  return name;
}

Result<std::unique_ptr<WmiServices>> wmiConnect(WmiPort& port) {
  std::unique_ptr<WmiLocator> locator;
  HResult hr = port.createLocator(locator);
  if (failed(hr) || !locator) return fail(hrErr("WMI", hr));
  std::unique_ptr<WmiServices> services;
  hr = locator->connect("ROOT\\WMI", services);
  if (failed(hr) || !services) return fail(hrErr("WMI connect", hr));
  services->setProxyBlanket();
  return services;
}

Result<std::unique_ptr<WmiObject>> wmiFirst(WmiServices& services, const std::string& query) {
  std::unique_ptr<WmiEnumerator> results;
  HResult hr = services.execQuery(query, results);
  if (failed(hr) || !results) return fail(hrErr("WMI query", hr));
  std::unique_ptr<WmiObject> first;
  uint32_t returned = 0;
  hr = results->next(kWmiTimeoutMs, first, returned);
  if (failed(hr) || returned == 0 || !first) return fail(kNotSupported);
  return first;
}

WmiValue wmiGet(WmiObject& object, const std::string& name) {
  WmiValue v;
  (void)object.get(name, v);  // a failed read leaves it empty
  return v;
}

Result<int> wmiReadBrightness(WmiPort& port) {
  VSK_TRY(services, wmiConnect(port));
  VSK_TRY(object, wmiFirst(*services,
                           "SELECT CurrentBrightness FROM WmiMonitorBrightness WHERE Active=TRUE"));
  WmiValue v = wmiGet(*object, "CurrentBrightness");
  if (!isInteger(v.type)) return fail(kNotSupported);
  return static_cast<int>(v.bits & 0xFF);
}

Result<void> wmiSetBrightness(WmiPort& port, int level) {
  VSK_TRY(services, wmiConnect(port));
  auto methods = wmiFirst(*services, "SELECT * FROM WmiMonitorBrightnessMethods WHERE Active=TRUE");
  if (!methods) return fail(kPanelNotChangeable);
  WmiValue path = wmiGet(**methods, "__PATH");
  if (path.type != kVtBstr || !path.text) return fail(kBrightnessControlMissing);

  std::unique_ptr<WmiObject> cls;
  HResult hr = services->getObject("WmiMonitorBrightnessMethods", cls);
  if (failed(hr) || !cls) return fail(hrErr("Brightness class", hr));
  std::unique_ptr<WmiObject> signature;
  hr = cls->method("WmiSetBrightness", signature);
  if (failed(hr) || !signature) return fail(hrErr("Brightness method", hr));
  std::unique_ptr<WmiObject> in;
  hr = signature->spawnInstance(in);
  if (failed(hr) || !in) return fail(hrErr("Brightness parameters", hr));
  (void)in->put("Timeout", WmiValue{kVtI4, 0, {}});
  (void)in->put("Brightness",
                WmiValue{kVtUi1, static_cast<uint64_t>(std::clamp(level, 0, 100)), {}});
  hr = services->execMethod(*path.text, "WmiSetBrightness", *in);
  if (failed(hr)) return fail(hrErr("Setting the brightness", hr));
  return {};
}

Result<int> Brightness::wmiBrightness() {
  return com_.withCOM<int>([this] { return wmiReadBrightness(wmi_); });
}

void Brightness::withDDC(const std::function<void(const std::vector<PhysicalMonitor>&)>& work) {
  std::lock_guard lock(ddcMu_);
  std::vector<PhysicalMonitor> list;
  for (uintptr_t display : ddc_.displays()) {
    uint32_t count = 0;
    if (!ddc_.physicalCount(display, count) || count == 0 || count > kMaxPhysicalPerDisplay) {
      continue;
    }
    std::vector<PhysicalMonitor> some;
    if (!ddc_.physicalMonitors(display, count, some)) continue;
    list.insert(list.end(), some.begin(), some.end());
  }
  work(list);
  if (!list.empty()) ddc_.destroy(list);
}

std::vector<Monitor> Brightness::monitors() {
  std::vector<Monitor> list;
  if (auto level = wmiBrightness(); level && *level >= 0) {
    list.push_back({0, kBuiltInDisplay, *level, "wmi", 0});
  }
  withDDC([&](const std::vector<PhysicalMonitor>& physical) {
    int ddcCount = 0;
    for (size_t j = 0; j < physical.size(); ++j) {
      uint32_t minimum = 0, current = 0, maximum = 0;
      if (!ddc_.getBrightness(physical[j].handle, minimum, current, maximum)) continue;
      auto level = ddcLevelFrom(minimum, current, maximum);
      if (!level) continue;
      ++ddcCount;
      list.push_back({static_cast<int>(list.size()), monitorName(physical[j].description, ddcCount),
                      *level, "ddc", static_cast<int>(j)});
    }
  });
  return list;
}

Result<void> Brightness::ctlBrightnessSet(int level, int monitor) {
  std::vector<Monitor> list = monitors();
  if (list.empty()) return fail(kNoBrightness);
  int set = 0;
  std::optional<Error> firstFailure;
  for (const Monitor& m : list) {
    if (monitor != -1 && m.Index != monitor) continue;
    Result<void> r;
    if (m.kind == "wmi") {
      r = com_.withCOM<void>([this, level] { return wmiSetBrightness(wmi_, level); });
    } else {
      withDDC([&](const std::vector<PhysicalMonitor>& physical) {
        if (static_cast<size_t>(m.ddcN) >= physical.size()) return;  // gone: nothing to set
        uintptr_t h = physical[static_cast<size_t>(m.ddcN)].handle;
        uint32_t minimum = 0, current = 0, maximum = 0;
        // Without the range there is no value that means the level: writing a
        // guess could blank the screen.
        if (!ddc_.getBrightness(h, minimum, current, maximum) ||
            !ddc_.setBrightness(h, ddcValueFor(minimum, maximum, level))) {
          r = fail(m.Name + " did not accept the change");
        }
      });
    }
    if (r) {
      ++set;
    } else if (!firstFailure) {
      firstFailure = r.error();
    }
  }
  if (set > 0) return {};
  if (firstFailure) return fail(*firstFailure);
  return fail(kScreenNotFound);
}

Json Brightness::brightnessStatus() {
  Json monitors = Json::array();
  for (const Monitor& m : this->monitors()) {
    monitors.push_back({{"index", m.Index}, {"name", m.Name}, {"level", m.Level}});
  }
  return Json{{"monitors", monitors}};
}

}  // namespace vsk
