/*
 * Lists the screens whose brightness reads and sets one or all of them, by two unlike routes. The
 * WMI helpers connect, take the first active instance and read it or call its method; DDC/CI goes
 * through withDDC, which lends out monitor handles for the length of one callback. Setting starts
 * from a new listing by monitors() and picks the route by each entry's kind. A DDC/CI entry stores
 * no handle but its place in the physical list, which is looked up again in a later withDDC call.
 */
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

// An empty or reversed range is turned away first, which also keeps the division below from
// dividing by zero. The result is rounded down: 45 in a range of 0 to 60 is 75.
std::optional<int> ddcLevelFrom(uint32_t minimum, uint32_t current, uint32_t maximum) {
  if (minimum >= maximum) return std::nullopt;
  // A monitor that reports beyond its own range is read at the nearer end
  // rather than wrapping round.
  current = std::clamp(current, minimum, maximum);
  return static_cast<int>((current - minimum) * 100u / (maximum - minimum));
}

// Rounds down as well, so a level may read back lower: 33 in a range of 0 to 60 writes 19, which
// ddcLevelFrom gives as 31.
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
  VSK_TRY_HR("WMI", port.createLocator(locator), locator);
  std::unique_ptr<WmiServices> services;
  VSK_TRY_HR("WMI connect", locator->connect("ROOT\\WMI", services), services);
  // The security blanket goes on before the services are handed out, so the query and method calls
  // that follow come after it.
  services->setProxyBlanket();
  return services;
}

Result<std::unique_ptr<WmiObject>> wmiFirst(WmiServices& services, const std::string& query) {
  std::unique_ptr<WmiEnumerator> results;
  VSK_TRY_HR("WMI query", services.execQuery(query, results), results);
  std::unique_ptr<WmiObject> first;
  uint32_t returned = 0;
  HResult hr = results->next(kWmiTimeoutMs, first, returned);
  // A wait that runs out is a success status with no object, so the count and the pointer are
  // checked as well as the status.
  if (failed(hr) || returned == 0 || !first) return fail(kNotSupported);
  return first;
}

WmiValue wmiGet(WmiObject& object, const std::string& name) {
  WmiValue v;
  ignore(object.get(name, v), "reading a WMI value (a failed read leaves it empty)");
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
  // The parameter object is made from the method's signature in the class, while the call itself
  // goes to the active instance by its path.
  VSK_TRY_HR("Brightness class", services->getObject("WmiMonitorBrightnessMethods", cls), cls);
  std::unique_ptr<WmiObject> signature;
  VSK_TRY_HR("Brightness method", cls->method("WmiSetBrightness", signature), signature);
  std::unique_ptr<WmiObject> in;
  VSK_TRY_HR("Brightness parameters", signature->spawnInstance(in), in);
  // A parameter that does not take shows in the call's own result.
  ignore(in->put("Timeout", WmiValue{kVtI4, 0, {}}), "the brightness call's time-out");
  ignore(
      in->put("Brightness", WmiValue{kVtUi1, static_cast<uint64_t>(std::clamp(level, 0, 100)), {}}),
      "the brightness call's level");
  VSK_TRY_HR("Setting the brightness", services->execMethod(*path.text, "WmiSetBrightness", *in));
  return {};
}

Result<int> Brightness::wmiBrightness() {
  return com_.withCOM<int>([this] { return wmiReadBrightness(wmi_); });
}

// The work runs with the lock held, so it must not call withDDC or monitors() again, and it must
// not keep a handle, as the handles are destroyed right after it. It is called even when the list
// is empty.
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
      // Three numberings meet here. With no panel and three physical monitors of which the first
      // does not read, the third gets Index 1, number 2 for its fallback name and ddcN 2. ddcN
      // counts the unreadable ones too, so that it fits the list withDDC hands out.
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
  // One screen that took the level is enough: with two screens and one refusal the call succeeds.
  // Otherwise the first failure is given, and the not-found sentence is left for an Index that
  // matched nothing.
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
