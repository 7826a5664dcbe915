/*
 * Answers the status snapshot's questions from the profile's "machine" section. Each reading works
 * on a fresh copy of that section, so a profile change shows at the next call, while an opened
 * registry key keeps the values it was opened with. Tick count and processor times advance with
 * the clock passed in; the processor times are running totals, kept under timesMu_.
 */
#include "os/sim/status.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace vsk {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A negative number becomes 0; cast directly, -1 would turn into 18446744073709551615.
uint64_t count(const Json& obj, std::string_view key) {
  return static_cast<uint64_t>(std::max<int64_t>(0, wholeNumber(obj, key)));
}

// The fallback is for an absent key; a number that is there is clamped, so 300 gives 255 where a
// plain cast would wrap to 44.
uint8_t byteOf(const Json& obj, std::string_view key, uint8_t missing) {
  if (!obj.is_object() || !obj.contains(key)) return missing;
  return static_cast<uint8_t>(std::clamp<int64_t>(wholeNumber(obj, key), 0, 255));
}

unsigned driveTypeNumber(const Json& type) {
  static constexpr std::pair<std::string_view, unsigned> kNames[] = {
      {"removable", 2}, {"fixed", 3}, {"remote", 4}, {"cdrom", 5}, {"ramdisk", 6}};
  // A number passes through unchanged, so a profile can also give a type that has no name in the
  // table.
  if (type.is_number_integer()) return type.get<unsigned>();
  if (!type.is_string()) return 0;  // DRIVE_UNKNOWN
  for (auto [name, number] : kNames) {
    if (type.get<std::string>() == name) return number;
  }
  return 0;
}

class SimRegistryKey final : public RegistryKey {
 public:
  explicit SimRegistryKey(Json values) : values_(std::move(values)) {}
  std::optional<std::string> readString(std::string_view name) override {
    auto v = findNoCase(values_, name);
    if (v == values_.end() || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  }
  std::optional<uint64_t> readInteger(std::string_view name) override {
    auto v = findNoCase(values_, name);
    if (v == values_.end() || !v->is_number_integer()) return std::nullopt;
    return v->get<uint64_t>();
  }

 private:
  Json values_;  // a copy: the key sees the values as they were when it was opened
};

}  // namespace

// The members' declaration order matters: timesAt_ needs pc_ (through machine()) and start_ to be
// set already. Moving timesAt_ back by the up time makes the first systemTimes() cover the time
// since the simulated start: 60000 ms on 8 processors gives 480 seconds of processor time at once.
SimStatus::SimStatus(std::shared_ptr<SimPc> pc, Clock& clock)
    : pc_(std::move(pc)),
      clock_(clock),
      start_(clock.steady()),
      timesAt_(start_ - milliseconds(count(machine(), "uptimeMs"))) {}

// Gives an object in every case, so callers can use [] by name: on this private copy a missing
// member reads as null.
Json SimStatus::machine() const {
  Json m = pc_->section("machine");
  return m.is_object() ? m : Json::object();
}

std::unique_ptr<RegistryKey> SimStatus::openLocalMachineKey(std::string_view path, uint32_t) {
  Json registry = machine()["registry"];
  // Without a "registry" object findNoCase gives end(), and the key does not open. The access
  // argument plays no part.
  auto values = findNoCase(registry, path);
  if (values == registry.end() || !values->is_object()) return nullptr;
  return std::make_unique<SimRegistryKey>(*values);
}

std::optional<StatusPort::SystemTimes> SimStatus::systemTimes() {
  Json m = machine();
  double busy = m.contains("busy") && m["busy"].is_number() ? m["busy"].get<double>() : 0.0;
  busy = std::clamp(busy, 0.0, 1.0);
  // Held from reading the clock to storing timesAt_, so that two threads cannot count the same
  // interval twice.
  std::lock_guard lock(timesMu_);
  const Instant now = clock_.steady();
  // Every processor spends the time since the last reading, `busy` of it working
  // (two thirds of that in user mode) and the rest idle; kernel time counts idle.
  auto elapsed = std::max(nanoseconds(0), now - timesAt_);
  // Counts in units of 100 ns, as Windows does. One second on 8 processors at busy 0.25: spent
  // 80000000, working 20000000, user 13333333, idle 60000000, kernel 66666667. Kernel plus user
  // always adds up to spent.
  uint64_t spent = static_cast<uint64_t>(elapsed.count() / 100) * processorCount();
  uint64_t working = static_cast<uint64_t>(std::llround(static_cast<double>(spent) * busy));
  uint64_t user = working * 2 / 3;
  times_.idle += spent - working;
  times_.user += user;
  times_.kernel += spent - user;
  // A clock reading earlier than the last one adds nothing and does not move the mark back, or
  // that stretch would be counted again.
  timesAt_ = std::max(timesAt_, now);
  return times_;
}

StatusPort::Memory SimStatus::memoryStatus() {
  Json memory = machine()["memory"];
  return Memory{count(memory, "total"), count(memory, "available")};
}

Json SimStatus::drive(std::string_view root) const {
  Json drives = machine()["drives"];
  if (!drives.is_array()) return nullptr;
  for (const auto& d : drives) {
    if (equalsIgnoreCase(memberString(d, "root").value_or(""), root)) return d;
  }
  return nullptr;
}

uint32_t SimStatus::logicalDrives() {
  uint32_t mask = 0;
  Json drives = machine()["drives"];
  if (!drives.is_array()) return 0;
  for (const auto& d : drives) {
    std::string root = toLowerAscii(memberString(d, "root").value_or(""));
    // Bit 0 stands for A, so a root on C sets bit 2; C and D together give 12. Roots that do not
    // start with a letter are skipped.
    if (!root.empty() && root[0] >= 'a' && root[0] <= 'z') mask |= uint32_t{1} << (root[0] - 'a');
  }
  return mask;
}

unsigned SimStatus::driveType(std::string_view root) {
  Json d = drive(root);
  if (d.is_null()) return 1;  // DRIVE_NO_ROOT_DIR
  // A listed drive without a type gives 0, which differs from the 1 for a root that is not listed.
  return driveTypeNumber(d.value("type", Json()));
}

std::optional<StatusPort::DiskSpace> SimStatus::diskFreeSpace(std::string_view root) {
  Json d = drive(root);
  if (d.is_null() || !d.contains("total")) return std::nullopt;
  return DiskSpace{count(d, "total"), count(d, "free")};
}

std::optional<StatusPort::PowerStatus> SimStatus::powerStatus() {
  Json p = machine()["power"];
  if (!p.is_object()) return std::nullopt;
  // 255 is Windows' own value for an unknown line state, battery flag or percentage.
  return PowerStatus{byteOf(p, "acLine", 255), byteOf(p, "batteryFlag", 255),
                     byteOf(p, "percent", 255), byteOf(p, "statusFlag", 0)};
}

uint64_t SimStatus::tickCount() {
  auto since = duration_cast<milliseconds>(clock_.steady() - start_).count();
  // The up time is read again at each call: 5000 in the profile and 1500 ms on the clock give
  // 6500.
  return count(machine(), "uptimeMs") + static_cast<uint64_t>(std::max<int64_t>(0, since));
}

std::optional<StatusPort::ScreenTimeouts> SimStatus::screenTimeouts() {
  Json t = machine()["screenTimeout"];
  if (!t.is_object()) return std::nullopt;
  return ScreenTimeouts{static_cast<uint32_t>(count(t, "ac")),
                        static_cast<uint32_t>(count(t, "dc"))};
}

unsigned SimStatus::processorCount() {
  // At least 1, since with 0 processors the times in systemTimes() would stand still.
  return static_cast<unsigned>(std::clamp<int64_t>(wholeNumber(machine(), "processors"), 1, 1024));
}

bool SimStatus::hibernateAllowed() const {
  return memberBool(machine(), "hibernate").value_or(false);
}

std::string SimStatus::computerName() const {
  return memberString(machine(), "computerName").value_or("");
}

}  // namespace vsk
