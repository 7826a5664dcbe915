/*
 * Gathers the status snapshot: facts read through the port, followed by the optional parts, which
 * are callbacks that may be unset. Version and processor name are read once and kept until
 * forgetFixedFacts, while memory, disks, battery and time-outs are read for each snapshot.
 * Processor usage is measured between two samples, so it depends on when the previous one was
 * taken. Separate locks guard the kept facts, the system name and the samples, so that snapshots
 * may overlap.
 */
#include "controls/status.h"

#include <charconv>
#include <cmath>

#include "base/text.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;

// Windows 11 kept the product name of Windows 10; its builds start here.
constexpr int64_t kFirstWindows11Build = 22000;

// The BatteryFlag and BatteryLifePercent values that mean "no battery" or "unknown".
constexpr uint8_t kNoSystemBattery = 128;
constexpr uint8_t kUnknown = 255;
// A single bit of the flag, tested with a mask, whereas 128 and 255 are compared as whole values.
constexpr uint8_t kCharging = 8;
constexpr uint8_t kBatterySaverOn = 1;

// The whole text must be a number: an empty one or "22631x" gives 0, which is below the Windows 11
// threshold and so leaves the product name alone.
int64_t parseBuild(const std::string& s) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return n;
}

}  // namespace

// Older releases have no display version, so the release ID stands in. For example "Windows 10
// Pro" with build 22631 and revision 3007 becomes "Windows 11 Pro", build "22631.3007"; a revision
// of 0 adds nothing.
WinVersion versionFrom(const std::string& productName, const std::string& displayVersion,
                       const std::string& releaseID, const std::string& currentBuild,
                       uint64_t ubr) {
  WinVersion v;
  v.display = displayVersion.empty() ? releaseID : displayVersion;
  v.build = ubr != 0 ? currentBuild + "." + std::to_string(ubr) : currentBuild;
  v.name = productName;
  if (parseBuild(currentBuild) >= kFirstWindows11Build) {
    if (auto at = v.name.find("Windows 10"); at != std::string::npos)
      v.name.replace(at, 10, "Windows 11");
  }
  return v;
}

// Joins the words with single spaces and drops those at both ends. Each turn copies one word and
// moves i to its end; text of nothing but spaces gives "".
std::string collapseSpaces(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::string out;
  size_t i = 0;
  while ((i = s.find_first_not_of(kSpace, i)) != std::string_view::npos) {
    size_t end = s.find_first_of(kSpace, i);
    if (end == std::string_view::npos) end = s.size();
    if (!out.empty()) out += ' ';
    out += s.substr(i, end - i);
    i = end;
  }
  return out;
}

// The busy share of the time between two samples, cut to one decimal: if idle grew by 600 and the
// total by 900, a third was busy, and 33.33 becomes 33.3. Equal totals give 0 instead of a
// division by zero.
double usageBetween(uint64_t prevIdle, uint64_t prevTotal, uint64_t idle, uint64_t total) {
  uint64_t dIdle = idle - prevIdle;
  uint64_t dTotal = total - prevTotal;
  if (dTotal == 0) return 0;
  double usage = (1.0 - static_cast<double>(dIdle) / static_cast<double>(dTotal)) * 100.0;
  // Idle time that grew more than the total would give a negative share.
  if (usage < 0) return 0;
  return std::trunc(usage * 10) / 10;
}

// A PC without a readable battery is reported as plugged in, since it has to run on mains power.
Json batteryFrom(const std::optional<StatusPort::PowerStatus>& s) {
  if (!s || s->batteryFlag == kNoSystemBattery || s->batteryFlag == kUnknown ||
      s->batteryLifePercent == kUnknown)
    return Json{{"present", false}, {"plugged", true}};
  return Json{{"present", true},
              {"percent", s->batteryLifePercent},
              {"charging", (s->batteryFlag & kCharging) != 0},
              {"plugged", s->acLineStatus == 1},
              {"saver", (s->systemStatusFlag & kBatterySaverOn) != 0}};
}

std::string snapshotTime(Time now, int offsetSeconds) {
  return formatTime(std::chrono::floor<std::chrono::seconds>(now), offsetSeconds);
}

// cores_ is read through d_, so d_ must be declared before it in the class: members are
// initialised in order of declaration, not in the order of this list.
StatusReader::StatusReader(StatusDeps deps)
    : d_(std::move(deps)), cores_(d_.port.processorCount()) {}

Json StatusReader::ctlStatus() {
  std::string computer = d_.system.computerName();
  const FixedFacts fixed = fixedFacts();
  const WinVersion& version = fixed.version;
  StatusPort::Memory memory = d_.port.memoryStatus();
  std::optional<Json> brightness;
  if (d_.parts.brightness) brightness = d_.parts.brightness();

  Time now = d_.clock.now();
  Json s = Json::object();
  s["time"] = snapshotTime(now, localOffsetSeconds(now));
  s["computer"] = computer;
  s["user"] = d_.env.get("USERNAME");
  s["os"] = {{"name", version.name}, {"display", version.display}, {"build", version.build}};
  s["cpu"] = {{"name", fixed.cpu}, {"cores", cores_}, {"usage", cpuUsage()}};
  // The difference is unsigned, so it is taken only when it cannot wrap round.
  uint64_t used = memory.totalPhys > memory.availPhys ? memory.totalPhys - memory.availPhys : 0;
  s["ram"] = {{"total", memory.totalPhys}, {"used", used}};
  s["disks"] = disks();
  s["battery"] = battery();
  s["uptime"] = d_.port.tickCount() / 1000;
  if (d_.parts.volume) s["volume"] = d_.parts.volume();
  if (brightness) s["brightness"] = std::move(*brightness);
  if (d_.parts.wifi) s["wifi"] = d_.parts.wifi();
  if (d_.parts.network) s["network"] = d_.parts.network();
  if (d_.parts.bluetooth) s["bluetooth"] = d_.parts.bluetooth();
  if (auto timeout = screenTimeout()) s["timeout"] = std::move(*timeout);
  if (d_.parts.mic) s["mic"] = d_.parts.mic();
  if (d_.parts.theme) s["theme"] = d_.parts.theme();
  if (d_.parts.recycle) {
    // An empty or non-object answer leaves the "recycle" key out altogether.
    if (auto recycle = d_.parts.recycle(); recycle && recycle->is_object())
      s["recycle"] = std::move(*recycle);
  }
  return s;
}

StatusReader::FixedFacts StatusReader::fixedFacts() {
  {
    std::lock_guard lock(fixedMu_);
    if (fixed_) return *fixed_;
  }
  // Read without the lock, as osName does: two first readers get the same facts.
  FixedFacts read{winVersion(), cpuName()};
  std::lock_guard lock(fixedMu_);
  // Whoever stores first wins, and a later reader returns the stored copy instead of its own.
  if (!fixed_) fixed_ = std::move(read);
  return *fixed_;
}

// The next snapshot reads the facts again. The text kept by osName is separate and stays.
void StatusReader::forgetFixedFacts() {
  std::lock_guard lock(fixedMu_);
  fixed_.reset();
}

WinVersion StatusReader::winVersion() {
  // Asks for the 64-bit view of the registry, so that a 32-bit process sees the same values.
  auto key = d_.port.openLocalMachineKey(kVersionKey, kKeyQueryValue | kKeyWow64_64Key);
  if (!key) return {"Windows", "", ""};
  auto text = [&](std::string_view name) { return key->readString(name).value_or(""); };
  return versionFrom(text("ProductName"), text("DisplayVersion"), text("ReleaseId"),
                     text("CurrentBuild"), key->readInteger("UBR").value_or(0));
}

std::string StatusReader::osName() {
  {
    std::lock_guard lock(osNameMu_);
    if (!osName_.empty()) return osName_;
  }
  // Read without the lock: two first callers may both read, and get the same text.
  WinVersion v = winVersion();
  std::string name = trim(v.name + " " + v.display);
  std::lock_guard lock(osNameMu_);
  // An empty name is not kept as an answer, so the next call reads again.
  if (osName_.empty()) osName_ = name;
  return osName_;
}

std::string StatusReader::cpuName() {
  auto key = d_.port.openLocalMachineKey(kProcessorKey, kKeyQueryValue);
  if (!key) return "";
  return collapseSpaces(key->readString("ProcessorNameString").value_or(""));
}

double StatusReader::cpuUsage() {
  // Held through the wait below as well: a second caller stays here until the first has stored its
  // sample, then measures from that one.
  std::lock_guard lock(sampleMu_);
  if (prevTotal_ == 0) {
    // Nothing to measure against yet: take a sample and measure a short wait.
    auto first = d_.port.systemTimes();
    if (!first) return 0;
    prevIdle_ = first->idle;
    // Windows counts idle time inside kernel time, so kernel plus user is already the total, and
    // adding idle would count it twice.
    prevTotal_ = first->kernel + first->user;
    d_.clock.sleepFor(400ms);
  }
  auto times = d_.port.systemTimes();
  // The previous sample stays as it was, so the next call measures over a longer stretch.
  if (!times) return 0;
  uint64_t total = times->kernel + times->user;
  double usage = usageBetween(prevIdle_, prevTotal_, times->idle, total);
  prevIdle_ = times->idle;
  prevTotal_ = total;
  return usage;
}

Json StatusReader::disks() {
  Json list = Json::array();
  uint32_t mask = d_.port.logicalDrives();
  for (int bit = 0; bit < 26; ++bit) {
    if ((mask & (uint32_t{1} << bit)) == 0) continue;
    // Bit 0 is drive A, so bit 2 gives "C:\", which the list shows as "C:".
    std::string root = {static_cast<char>('A' + bit), ':', '\\'};
    if (d_.port.driveType(root) != kDriveFixed) continue;
    auto space = d_.port.diskFreeSpace(root);
    // Drives that give no size, or a size of 0, are left out of the list.
    if (!space || space->totalBytes == 0) continue;
    list.push_back(Json{{"drive", root.substr(0, 2)},
                        {"total", space->totalBytes},
                        {"free", space->totalFreeBytes}});
  }
  return list;
}

Json StatusReader::battery() {
  return batteryFrom(d_.port.powerStatus());
}

std::optional<Json> StatusReader::screenTimeout() {
  auto t = d_.port.screenTimeouts();
  if (!t) return std::nullopt;
  // Whole minutes, the unit in which the time-out is also set; the rest is cut, so 150 seconds
  // read as 2.
  return Json{{"ac", t->acSeconds / 60}, {"dc", t->dcSeconds / 60}};
}

}  // namespace vsk
