// Locking the PC, scheduling and cancelling a shutdown or restart (through
// shutdown.exe), the screen time-out of the active power plan and the battery's
// wear. Sleep, hibernation and the screen going off are the commands' follow-up
// actions; the planned shutdown is recorded by the commands, not here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "commands/areas.h"
#include "os/battery_port.h"
#include "os/ports.h"
#include "os/power_control_port.h"
#include "os/programs_port.h"

namespace vsk {

inline constexpr char kCannotLock[] = "could not lock the PC";
inline constexpr char kNoShutdownToCancel[] = "there was no shutdown to cancel";
inline constexpr char kCannotReadPlan[] = "could not read the power plan";
inline constexpr char kNoBattery[] = "no battery found";
inline constexpr char kNoBatteryDetails[] = "battery details not available";
inline constexpr char kNoBatteryHealth[] = "this battery does not report its health";

// The seven arguments of shutdown.exe for a shutdown or restart in `delay`
// seconds, with the warning that names the website.
std::vector<std::string> shutdownArgs(int delay, bool restart, const std::string& siteName);

// {design, full, cycles, health, message} from BATTERY_INFORMATION, or the
// failure of a battery that reports no design capacity.
[[nodiscard]] Result<Json> batteryHealthFrom(const BatteryInformation& info);

// What the power controls work with.
struct PowerDeps {
  PowerControlPort& port;
  BatteryPort& battery;
  ProgramsPort& programs;
  EnvPort& env;                          // SystemRoot
  std::function<bool()> batteryPresent;  // the status snapshot's battery reader
  std::string siteName;                  // named in the shutdown warning
};

class Power final : public PowerCommands {
 public:
  explicit Power(PowerDeps deps) : d_(std::move(deps)) {}

  [[nodiscard]] Result<void> ctlLock() override;
  [[nodiscard]] Result<void> ctlShutdown(int delay, bool restart) override;
  [[nodiscard]] Result<void> ctlCancelShutdown() override;
  // Minutes, 0 for never. The on-battery value is written only on a PC with a battery.
  [[nodiscard]] Result<void> ctlDisplayTimeout(int ac, int dc) override;
  [[nodiscard]] Result<Json> ctlBatteryHealth() override;
  // SystemRoot\System32\shutdown.exe.
  std::string shutdownExe() const;

 private:
  PowerDeps d_;
};

}  // namespace vsk
