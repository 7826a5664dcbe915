// The machine facts that the status snapshot reads: HKLM registry values, processor
// times, memory, drives, power status, up time and the screen time-outs. One
// method mirrors one Windows call in plain types; what the answers mean (version
// naming, usage maths, which drives count) is decided by controls/status.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vsk {

// An opened registry key. Closing it is the owner's destruction of this object.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // A REG_SZ value; nullopt when missing or of another type.
  [[nodiscard]] virtual std::optional<std::string> readString(std::string_view name) = 0;
  // A REG_DWORD or REG_QWORD value; nullopt when missing or of another type.
  [[nodiscard]] virtual std::optional<uint64_t> readInteger(std::string_view name) = 0;
};

// Access rights of RegOpenKeyExW, as Windows numbers them.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeyWow64_64Key = 0x0100;

// GetDriveTypeW's answer for a fixed disk.
inline constexpr unsigned kDriveFixed = 3;

class StatusPort {
 public:
  virtual ~StatusPort() = default;

  // RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access); nullptr when it fails.
  virtual std::unique_ptr<RegistryKey> openLocalMachineKey(std::string_view path,
                                                           uint32_t access) = 0;

  // GetSystemTimes, in 100-nanosecond units. Kernel time includes idle time.
  struct SystemTimes {
    uint64_t idle = 0, kernel = 0, user = 0;
  };
  [[nodiscard]] virtual std::optional<SystemTimes> systemTimes() = 0;

  // GlobalMemoryStatusEx's physical figures (zero when the call fails).
  struct Memory {
    uint64_t totalPhys = 0, availPhys = 0;
  };
  virtual Memory memoryStatus() = 0;

  // GetLogicalDrives: bit 0 is A:.
  virtual uint32_t logicalDrives() = 0;
  // GetDriveTypeW of a root such as "C:\".
  virtual unsigned driveType(std::string_view root) = 0;
  // GetDiskFreeSpaceExW of a root: its third argument (total bytes available to
  // the user) and its fourth (free bytes on the volume).
  struct DiskSpace {
    uint64_t totalBytes = 0, totalFreeBytes = 0;
  };
  [[nodiscard]] virtual std::optional<DiskSpace> diskFreeSpace(std::string_view root) = 0;

  // GetSystemPowerStatus's bytes, as Windows gives them.
  struct PowerStatus {
    uint8_t acLineStatus = 255, batteryFlag = 255, batteryLifePercent = 255, systemStatusFlag = 0;
  };
  [[nodiscard]] virtual std::optional<PowerStatus> powerStatus() = 0;

  // GetTickCount64: milliseconds since Windows started.
  virtual uint64_t tickCount() = 0;

  // The active power scheme's screen-off time-outs in seconds (0 is never). nullopt
  // when the scheme cannot be read; a setting that cannot be read is 0.
  struct ScreenTimeouts {
    uint32_t acSeconds = 0, dcSeconds = 0;
  };
  [[nodiscard]] virtual std::optional<ScreenTimeouts> screenTimeouts() = 0;

  // Logical processors available to this process.
  virtual unsigned processorCount() = 0;
};

}  // namespace vsk
