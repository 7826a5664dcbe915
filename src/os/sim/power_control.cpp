/*
 * Serves the power plan and the battery out of the profile. A caller gets the scheme from
 * activeScheme, writes the time-outs and then calls setActive, which records them. For the battery
 * it goes from batteryDevices to a device path, and openBattery accepts that same path.
 */
#include "os/sim/power_control.h"

#include <algorithm>

namespace vsk {
namespace {

constexpr wchar_t kBatteryPath[] = L"\\\\?\\acpi#pnp0c0a#1#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}";

// The profile's machine.screenTimeout, or null.
Json screenTimeout(const SimPc& pc) {
  Json m = pc.section("machine");
  auto it = m.is_object() ? m.find("screenTimeout") : m.end();
  return it != m.end() && it->is_object() ? *it : Json();
}

class SimScheme final : public PowerScheme {
 public:
  explicit SimScheme(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  uint32_t writeScreenTimeoutAc(uint32_t seconds) override { return write("ac", seconds); }
  uint32_t writeScreenTimeoutDc(uint32_t seconds) override { return write("dc", seconds); }
  // The writes have already changed the profile, so the event carries the whole stored section:
  // after 300 for "ac" and 600 for "dc" it holds both.
  uint32_t setActive() override {
    pc_->record("screen_timeout", screenTimeout(*pc_));
    return 0;
  }

 private:
  uint32_t write(const char* key, uint32_t seconds) {
    pc_->change("machine", [&](Json& m) { m["screenTimeout"][key] = seconds; });
    return 0;
  }
  std::shared_ptr<SimPc> pc_;
};

// Stores the number lowest byte first on any machine: 50000, or 0xC350, becomes 50 C3 00 00.
void putU32(BatteryInformation& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Clamping keeps the cast from wrapping: -1 becomes 0, not 4294967295.
uint32_t u32(const Json& obj, std::string_view key) {
  return static_cast<uint32_t>(std::clamp<int64_t>(wholeNumber(obj, key), 0, UINT32_MAX));
}

class SimBatteryDevice final : public BatteryDevice {
 public:
  explicit SimBatteryDevice(Json battery) : battery_(std::move(battery)) {}
  std::optional<uint32_t> queryTag() override { return 1; }
  std::optional<BatteryInformation> queryInformation(uint32_t) override {
    // Bytes that are not filled in below stay zero.
    BatteryInformation info{};
    putU32(info, 12, u32(battery_, "design"));
    putU32(info, 16, u32(battery_, "full"));
    putU32(info, 32, u32(battery_, "cycles"));
    return info;
  }

 private:
  Json battery_;
};

class SimBatteryDevices final : public BatteryDevices {
 public:
  bool firstInterface() override { return true; }
  uint32_t detailSize() override {
    // Four bytes for the leading size field, then two for each character and the terminator, as
    // wide characters are on Windows. sizeof(wchar_t) would be 4 on Linux. A path of 10 characters
    // would need 4 + 11 * 2 = 26.
    return static_cast<uint32_t>(4 + (std::wstring_view(kBatteryPath).size() + 1) * 2);
  }
  std::optional<std::wstring> devicePath(uint32_t) override { return kBatteryPath; }
};

}  // namespace

bool SimPowerControl::lockWorkStation() {
  pc_->record("lock");
  return true;
}

uint32_t SimPowerControl::activeScheme(std::unique_ptr<PowerScheme>& out) {
  if (screenTimeout(*pc_).is_null()) return 2;  // ERROR_FILE_NOT_FOUND: no plan to read
  out = std::make_unique<SimScheme>(pc_);
  return 0;
}

std::unique_ptr<BatteryDevices> SimBattery::batteryDevices() {
  if (!pc_->section("battery").is_object()) return nullptr;
  return std::make_unique<SimBatteryDevices>();
}

std::unique_ptr<BatteryDevice> SimBattery::openBattery(const std::wstring& path) {
  // The device keeps this copy, so its readings stay as they were when it was opened.
  Json battery = pc_->section("battery");
  if (path != kBatteryPath || !battery.is_object()) return nullptr;
  return std::make_unique<SimBatteryDevice>(std::move(battery));
}

}  // namespace vsk
