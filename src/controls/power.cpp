/*
 * Locks the PC, plans and cancels shutdowns, sets the screen time-out and works out the battery's
 * wear. Shutdowns go through runHidden, so shutdown.exe's exit code decides the result; the rest
 * goes to the ports directly. A time-out is written into the active scheme first and then applied,
 * and the battery is reached step by step, from device list to path to handle to tag, where each
 * step needs the one before.
 */
#include "controls/power.h"

#include <cmath>
#include <cstdio>

#include "base/ignore.h"
#include "controls/programs.h"

namespace vsk {
namespace {

// The largest device-interface detail that is believed: a device path is short.
constexpr uint32_t kMaxDetailBytes = 4096;

// Puts four bytes together with the lowest one first: 50 C3 00 00 gives 0xC350, which is 50000.
// The caller keeps at + 3 inside the buffer.
uint32_t u32At(const BatteryInformation& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

}  // namespace

std::vector<std::string> shutdownArgs(int delay, bool restart, const std::string& siteName) {
  return {restart ? "/r" : "/s",
          "/t",
          std::to_string(delay),
          "/c",
          "Requested from " + siteName +
              " (Voskari). Save your work. To stop it, open Voskari and press Cancel shutdown.",
          "/d",
          "p:0:0"};
}

Result<Json> batteryHealthFrom(const BatteryInformation& info) {
  // Byte offsets of the designed capacity, the full-charge capacity and the cycle count in
  // BATTERY_INFORMATION.
  const uint32_t design = u32At(info, 12), full = u32At(info, 16), cycles = u32At(info, 32);
  // Also keeps the division below from having a zero divisor.
  if (design == 0) return fail(kNoBatteryHealth);
  // A new battery may hold more than it was designed for: health stops at 100.
  double ratio = static_cast<double>(full) / static_cast<double>(design) * 100.0;
  // Cut, not rounded: 43210 of 50000 is 86.42, so health is 86 and the text reads 43.2 of 50.0 Wh.
  int64_t health = std::min<int64_t>(100, static_cast<int64_t>(std::trunc(ratio)));
  char text[128];
  std::snprintf(text, sizeof text, "Battery health %lld%% (%.1f of %.1f Wh",
                static_cast<long long>(health), full / 1000.0, design / 1000.0);
  std::string message = text;
  // A count of 0 is left out of the sentence but stays in the "cycles" field.
  if (cycles != 0) message += ", " + std::to_string(cycles) + " charge cycles";
  message += ")";
  return Json{{"design", design},
              {"full", full},
              {"cycles", cycles},
              {"health", health},
              {"message", message}};
}

std::string Power::shutdownExe() const {
  return systemProgram(d_.env, "shutdown.exe");
}

Result<void> Power::ctlLock() {
  if (!d_.port.lockWorkStation()) return fail(kCannotLock);
  return {};
}

Result<void> Power::ctlShutdown(int delay, bool restart) {
  // What shutdown.exe prints (a shutdown already planned, say) is the error.
  return runHidden(d_.programs, shutdownExe(), shutdownArgs(delay, restart, d_.siteName));
}

Result<void> Power::ctlCancelShutdown() {
  if (!runHidden(d_.programs, shutdownExe(), {"/a"})) return fail(kNoShutdownToCancel);
  return {};
}

Result<void> Power::ctlDisplayTimeout(int ac, int dc) {
  std::unique_ptr<PowerScheme> scheme;
  if (d_.port.activeScheme(scheme) != 0 || !scheme) return fail(kCannotReadPlan);
  // Minutes become seconds here, so 10 is written as 600. A refusal ends the call before the
  // on-battery value is touched or the plan applied.
  if (uint32_t r = scheme->writeScreenTimeoutAc(static_cast<uint32_t>(ac) * 60); r != 0)
    return fail("Windows did not allow changing the screen timeout (code " + std::to_string(r) +
                ")");
  // Without a battery the on-battery value is left as it is.
  if (d_.batteryPresent && d_.batteryPresent())
    ignore(ErrorCode{scheme->writeScreenTimeoutDc(static_cast<uint32_t>(dc) * 60)},
           "writing the on-battery screen timeout");
  ignore(ErrorCode{scheme->setActive()}, "making the changed power plan take effect at once");
  return {};
}

Result<Json> Power::ctlBatteryHealth() {
  auto devices = d_.battery.batteryDevices();
  if (!devices || !devices->firstInterface()) return fail(kNoBattery);
  uint32_t size = devices->detailSize();
  // The reported size is checked before it is used to fetch the path.
  if (size == 0 || size > kMaxDetailBytes) return fail(kNoBatteryDetails);
  auto path = devices->devicePath(size);
  if (!path) return fail(kNoBatteryDetails);
  auto device = d_.battery.openBattery(*path);
  if (!device) return fail(kNoBatteryDetails);
  // The tag stands for the battery now in the slot, and 0 means there is none; the information
  // query needs it.
  auto tag = device->queryTag();
  if (!tag || *tag == 0) return fail(kNoBatteryDetails);
  auto info = device->queryInformation(*tag);
  if (!info) return fail(kNoBatteryDetails);
  return batteryHealthFrom(*info);
}

}  // namespace vsk
