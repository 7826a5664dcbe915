/*
 * Serves two ways to screen brightness from the "screens" section: WMI for the built-in panel and
 * DDC/CI for external monitors. On the WMI side a locator connects to services, whose queries give
 * the current level and the instance path; that path and a filled-in parameter object then go to
 * execMethod, which stores the level. On the DDC side a handle is a place in the monitor list,
 * looked up again on each call. Both sides record a "brightness" event after a successful change.
 */
#include "os/sim/brightness.h"

#include <map>

#include "base/json.h"

namespace vsk {
namespace {

constexpr HResult kFalse = 1;                                    // S_FALSE
constexpr HResult kNotFound = static_cast<HResult>(0x80041002);  // WBEM_E_NOT_FOUND
constexpr HResult kBadQuery = static_cast<HResult>(0x80041017);  // WBEM_E_INVALID_QUERY
// The query hands this out as "__PATH" and execMethod accepts no other path, so both must keep
// using this constant.
constexpr char kPanelPath[] = "\\\\SIM\\ROOT\\WMI:WmiMonitorBrightnessMethods.InstanceName=\"0\"";

// Turns a missing or malformed section into an empty object, so that callers can look up members
// without testing its type.
Json screens(const SimPc& pc) {
  Json s = pc.section("screens");
  return s.is_object() ? s : Json::object();
}

// Null when there is no panel; hasPanel rests on this.
Json panelOf(const SimPc& pc) {
  Json s = screens(pc);
  return s.contains("panel") && s["panel"].is_object() ? s["panel"] : Json();
}

bool hasPanel(const SimPc& pc) {
  return panelOf(pc).is_object();
}

// A class, an instance or a signature: named values and nothing else.
class SimObject final : public WmiObject {
 public:
  SimObject(std::shared_ptr<SimPc> pc, std::map<std::string, WmiValue> values)
      : pc_(std::move(pc)), values_(std::move(values)) {}
  HResult get(const std::string& name, WmiValue& out) override {
    auto it = values_.find(name);
    if (it == values_.end()) return kNotFound;
    out = it->second;
    return kOk;
  }
  HResult put(const std::string& name, const WmiValue& value) override {
    values_[name] = value;
    return kOk;
  }
  // The new instance gets its own copy of the values, so a later put on one does not reach the
  // other.
  HResult spawnInstance(std::unique_ptr<WmiObject>& out) override {
    out = std::make_unique<SimObject>(pc_, values_);
    return kOk;
  }
  // Gives an empty parameter object; the caller puts "Brightness" into it before passing it to
  // execMethod.
  HResult method(const std::string& name, std::unique_ptr<WmiObject>& in) override {
    if (name != "WmiSetBrightness") return kNotFound;
    in = std::make_unique<SimObject>(pc_, std::map<std::string, WmiValue>{});
    return kOk;
  }
  // An absent value reads as 0, so a method call whose "Brightness" was never put sets the level
  // to 0.
  uint64_t bits(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? 0 : it->second.bits;
  }

 private:
  std::shared_ptr<SimPc> pc_;
  std::map<std::string, WmiValue> values_;
};

class SimResults final : public WmiEnumerator {
 public:
  explicit SimResults(std::unique_ptr<WmiObject> first) : first_(std::move(first)) {}
  // The count is taken before the move, which empties first_. The first call thus gives the object
  // and a count of 1; later calls, or a query that found nothing, give null, 0 and S_FALSE.
  HResult next(uint32_t, std::unique_ptr<WmiObject>& out, uint32_t& returned) override {
    returned = first_ ? 1 : 0;
    out = std::move(first_);
    return returned ? kOk : kFalse;
  }

 private:
  std::unique_ptr<WmiObject> first_;
};

class SimServices final : public WmiServices {
 public:
  explicit SimServices(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  void setProxyBlanket() override {}

  HResult getObject(const std::string& path, std::unique_ptr<WmiObject>& out) override {
    if (path != "WmiMonitorBrightnessMethods" || !hasPanel(*pc_)) return kNotFound;
    out = std::make_unique<SimObject>(pc_, std::map<std::string, WmiValue>{});
    return kOk;
  }

  // Without a panel the query succeeds with an empty result, whatever its text. With one, a query
  // that names neither class is refused.
  HResult execQuery(const std::string& query, std::unique_ptr<WmiEnumerator>& out) override {
    std::unique_ptr<WmiObject> first;
    if (hasPanel(*pc_)) {
      // The space after the class name is part of the match: it keeps "WmiMonitorBrightness" from
      // being taken for the longer name. A query that ends right at the class name matches neither
      // branch.
      if (query.find("FROM WmiMonitorBrightnessMethods ") != std::string::npos) {
        first = std::make_unique<SimObject>(
            pc_, std::map<std::string, WmiValue>{{"__PATH", {kVtBstr, 0, kPanelPath}}});
      } else if (query.find("FROM WmiMonitorBrightness ") != std::string::npos) {
        auto level = memberInt(panelOf(*pc_), "level").value_or(0);
        first = std::make_unique<SimObject>(
            pc_, std::map<std::string, WmiValue>{
                     {"CurrentBrightness", {kVtUi1, static_cast<uint64_t>(level), {}}}});
      } else {
        return kBadQuery;
      }
    }
    out = std::make_unique<SimResults>(std::move(first));
    return kOk;
  }

  HResult execMethod(const std::string& path, const std::string& method, WmiObject& in) override {
    if (path != kPanelPath || method != "WmiSetBrightness" || !hasPanel(*pc_)) return kNotFound;
    // The cast relies on the parameter object being a SimObject, as method() and spawnInstance()
    // make them. The low byte is kept, so 300 would be stored as 44.
    auto level = static_cast<int64_t>(static_cast<SimObject&>(in).bits("Brightness") & 0xFF);
    pc_->change("screens", [level](Json& s) { s["panel"]["level"] = level; });
    pc_->record("brightness", {{"screen", "Built-in display"}, {"level", level}});
    return kOk;
  }

 private:
  std::shared_ptr<SimPc> pc_;
};

class SimLocator final : public WmiLocator {
 public:
  explicit SimLocator(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  HResult connect(const std::string& ns, std::unique_ptr<WmiServices>& out) override {
    if (ns != "ROOT\\WMI") return kNotFound;
    out = std::make_unique<SimServices>(pc_);
    return kOk;
  }

 private:
  std::shared_ptr<SimPc> pc_;
};

Json monitorsOf(const SimPc& pc) {
  Json s = screens(pc);
  return s.contains("monitors") && s["monitors"].is_array() ? s["monitors"] : Json::array();
}

uint32_t u32(const Json& m, const char* key, int64_t fallback) {
  return static_cast<uint32_t>(memberInt(m, key).value_or(fallback));
}

}  // namespace

HResult SimWmi::createLocator(std::unique_ptr<WmiLocator>& out) {
  out = std::make_unique<SimLocator>(pc_);
  return kOk;
}

// Display handle i+1 holds monitor i; its physical monitor has the same handle.
std::vector<uintptr_t> SimDdc::displays() {
  // Two monitors give handles 1 and 2; 0 is left free and monitor() rejects it.
  std::vector<uintptr_t> out;
  for (size_t i = 0; i < monitorsOf(*pc_).size(); ++i) out.push_back(i + 1);
  return out;
}

bool SimDdc::physicalCount(uintptr_t display, uint32_t& count) {
  if (monitor(display).is_null()) return false;
  count = 1;
  return true;
}

// The count must be the 1 that physicalCount gave; another number fails and leaves the list
// untouched.
bool SimDdc::physicalMonitors(uintptr_t display, uint32_t count,
                              std::vector<PhysicalMonitor>& out) {
  Json m = monitor(display);
  if (m.is_null() || count != 1) return false;
  out = {{display, memberString(m, "description").value_or("")}};
  return true;
}

void SimDdc::destroy(const std::vector<PhysicalMonitor>&) {}

// Members missing from the profile read as 0, 50 and 100. On failure the three outputs are left
// alone.
bool SimDdc::getBrightness(uintptr_t handle, uint32_t& minimum, uint32_t& current,
                           uint32_t& maximum) {
  Json m = monitor(handle);
  if (m.is_null() || !memberBool(m, "answers").value_or(true)) return false;
  minimum = u32(m, "min", 0);
  current = u32(m, "current", 50);
  maximum = u32(m, "max", 100);
  return true;
}

bool SimDdc::setBrightness(uintptr_t handle, uint32_t value) {
  Json m = monitor(handle);
  // A monitor that does not answer refuses writes as well, even if "accepts" is true.
  if (m.is_null() || !memberBool(m, "answers").value_or(true) ||
      !memberBool(m, "accepts").value_or(true)) {
    return false;
  }
  pc_->change("screens", [&](Json& s) {
    Json& list = s["monitors"];
    // The list is checked again because it is read afresh inside the change. The subtraction
    // cannot wrap, as monitor() has already rejected handle 0.
    if (list.is_array() && handle - 1 < list.size()) list[handle - 1]["current"] = value;
  });
  pc_->record("brightness",
              {{"screen", memberString(m, "description").value_or("")}, {"value", value}});
  return true;
}

Json SimDdc::monitor(uintptr_t handle) const {
  Json list = monitorsOf(*pc_);
  // The test for 0 comes first because handle - 1 would wrap around to a huge index.
  if (handle == 0 || handle > list.size()) return nullptr;
  return list[handle - 1];
}

}  // namespace vsk
