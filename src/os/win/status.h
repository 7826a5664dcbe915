// The machine readers of the status snapshot over the real Windows calls:
// advapi32's registry, kernel32's system readers and powrprof (bound by name,
// since Wine lacks part of it).
#pragma once

#include "os/status_port.h"

namespace vsk {

class WinStatus final : public StatusPort {
 public:
  std::unique_ptr<RegistryKey> openLocalMachineKey(std::string_view path, uint32_t access) override;
  [[nodiscard]] std::optional<SystemTimes> systemTimes() override;
  Memory memoryStatus() override;
  uint32_t logicalDrives() override;
  unsigned driveType(std::string_view root) override;
  [[nodiscard]] std::optional<DiskSpace> diskFreeSpace(std::string_view root) override;
  [[nodiscard]] std::optional<PowerStatus> powerStatus() override;
  uint64_t tickCount() override;
  [[nodiscard]] std::optional<ScreenTimeouts> screenTimeouts() override;
  unsigned processorCount() override;
};

}  // namespace vsk
