// The machine readers of the status snapshot over the simulated PC's "machine"
// section. Its form (every member optional; what is missing reads as Windows
// would answer for something absent):
//
//   "registry": {"<HKLM key path>": {"<value name>": "text" (REG_SZ) | 123 (integer)}},
//   "processors": 8,
//   "memory": {"total": bytes, "available": bytes},
//   "drives": [{"root": "C:\\", "type": "fixed" | "removable" | "cdrom" | "remote" |
//               "ramdisk" (or GetDriveTypeW's number), "total": bytes, "free": bytes}]
//             (a drive without "total" cannot be measured),
//   "power": {"acLine": 0, "batteryFlag": 0, "percent": 76, "statusFlag": 0}
//            (GetSystemPowerStatus's bytes; absent: the call fails),
//   "uptimeMs": milliseconds since Windows started, when the profile was loaded,
//   "screenTimeout": {"ac": seconds, "dc": seconds} (absent: the scheme is unreadable),
//   "busy": 0.25 (the share of processor time not idle, 0 to 1),
//   "hibernate": true,
//   "computerName": "SIM-LAPTOP"
//
// Key paths and value names compare without regard to case, as in the registry.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/time.h"
#include "os/sim/sim_pc.h"
#include "os/status_port.h"

namespace vsk {

class SimStatus final : public StatusPort {
 public:
  // Processor times and up time advance with the clock from this moment on.
  SimStatus(std::shared_ptr<SimPc> pc, Clock& clock);

  std::unique_ptr<RegistryKey> openLocalMachineKey(std::string_view path, uint32_t access) override;
  std::optional<SystemTimes> systemTimes() override;
  Memory memoryStatus() override;
  uint32_t logicalDrives() override;
  unsigned driveType(std::string_view root) override;
  std::optional<DiskSpace> diskFreeSpace(std::string_view root) override;
  std::optional<PowerStatus> powerStatus() override;
  uint64_t tickCount() override;
  std::optional<ScreenTimeouts> screenTimeouts() override;
  unsigned processorCount() override;

  // Whether the simulated Windows allows hibernation (for the simulated PowerPort).
  bool hibernateAllowed() const;
  // The host name ("" when the profile has none), for the simulated SystemPort.
  std::string computerName() const;

 private:
  Json machine() const;
  Json drive(std::string_view root) const;

  std::shared_ptr<SimPc> pc_;
  Clock& clock_;
  const Instant start_;
  std::mutex timesMu_;
  Instant timesAt_;
  SystemTimes times_;
};

}  // namespace vsk
