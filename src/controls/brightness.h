// Screen brightness: the built-in panel through WMI and external monitors through
// DDC/CI, listed afresh for every snapshot and command. The WMI work runs as COM
// work; all DDC/CI work, listing and setting, holds the one DDC lock. Not the
// display's power or time-out (those are the power controls').
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "commands/areas.h"
#include "controls/com.h"
#include "os/brightness_port.h"

namespace vsk {

inline constexpr char kNoBrightness[] =
    "this PC's screen brightness cannot be changed from Windows";
inline constexpr char kScreenNotFound[] = "screen not found";
inline constexpr char kPanelNotChangeable[] =
    "this screen's brightness cannot be changed from Windows";
inline constexpr char kBrightnessControlMissing[] = "brightness control not found";
inline constexpr char kNotSupported[] = "not supported";
inline constexpr char kBuiltInDisplay[] = "Built-in display";
inline constexpr uint32_t kMaxPhysicalPerDisplay = 8;

// One screen whose brightness can be read.
struct Monitor {
  int Index = 0;  // what the "monitor" parameter names
  std::string Name;
  int Level = 0;
  std::string kind;  // "wmi" or "ddc"
  int ddcN = 0;      // "ddc": its place in the DDC/CI list
  bool operator==(const Monitor&) const = default;
};

// A DDC/CI reading as a level 0..100; nullopt when the range is empty. A current
// value outside the range is held to it.
std::optional<int> ddcLevelFrom(uint32_t minimum, uint32_t current, uint32_t maximum);
// The DDC/CI value that gives the level 0..100 within the range.
uint32_t ddcValueFor(uint32_t minimum, uint32_t maximum, int level);
// The monitor's description, or "Monitor <k>" when it says nothing useful.
std::string monitorName(const std::string& description, int k);

// The WMI steps, on a COM thread.
[[nodiscard]] Result<std::unique_ptr<WmiServices>> wmiConnect(WmiPort& port);
[[nodiscard]] Result<std::unique_ptr<WmiObject>> wmiFirst(WmiServices& services,
                                                          const std::string& query);
WmiValue wmiGet(WmiObject& object, const std::string& name);
[[nodiscard]] Result<int> wmiReadBrightness(WmiPort& port);
[[nodiscard]] Result<void> wmiSetBrightness(WmiPort& port, int level);

class Brightness final : public BrightnessCommands {
 public:
  Brightness(WmiPort& wmi, DdcPort& ddc, ComWorkers& com) : wmi_(wmi), ddc_(ddc), com_(com) {}

  // The built-in panel's level (one COM work).
  [[nodiscard]] Result<int> wmiBrightness();
  // The screens: the panel first, when it reads, then the DDC/CI monitors that read.
  std::vector<Monitor> monitors();
  // monitor: an Index, or -1 for every screen.
  [[nodiscard]] Result<void> ctlBrightnessSet(int level, int monitor) override;
  // {monitors: [{index, name, level}]}, also when there is none.
  Json brightnessStatus();

  // Lists the physical monitors under the DDC lock, hands them to the work, then
  // destroys them.
  void withDDC(const std::function<void(const std::vector<PhysicalMonitor>&)>& work);

 private:
  WmiPort& wmi_;
  DdcPort& ddc_;
  ComWorkers& com_;
  std::mutex ddcMu_;  // the DDC lock
};

}  // namespace vsk
