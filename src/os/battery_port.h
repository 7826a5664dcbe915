// The Windows calls that read the first battery's wear: SetupDi finds the
// battery's device interface, then two battery IOCTLs on the opened device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vsk {

// BATTERY_INFORMATION as Windows fills it (36 bytes).
using BatteryInformation = std::array<uint8_t, 36>;

// The opened battery device; destroying it closes the handle.
class BatteryDevice {
 public:
  virtual ~BatteryDevice() = default;
  // DeviceIoControl(IOCTL_BATTERY_QUERY_TAG) with a wait of 0: the tag, or nullopt
  // when the call failed.
  [[nodiscard]] virtual std::optional<uint32_t> queryTag() = 0;
  // DeviceIoControl(IOCTL_BATTERY_QUERY_INFORMATION) with the tag, level 0
  // (BatteryInformation) and rate 0; nullopt when the call failed.
  [[nodiscard]] virtual std::optional<BatteryInformation> queryInformation(uint32_t tag) = 0;
};

// The device list of SetupDiGetClassDevsW; destroying it destroys the list.
class BatteryDevices {
 public:
  virtual ~BatteryDevices() = default;
  // SetupDiEnumDeviceInterfaces(GUID_DEVCLASS_BATTERY, index 0) into the list's
  // interface data; false when there is none.
  [[nodiscard]] virtual bool firstInterface() = 0;
  // SetupDiGetDeviceInterfaceDetailW without a buffer: the size it asks for.
  virtual uint32_t detailSize() = 0;
  // SetupDiGetDeviceInterfaceDetailW into a buffer of `size` bytes: the device
  // path, or nullopt when the call failed.
  [[nodiscard]] virtual std::optional<std::wstring> devicePath(uint32_t size) = 0;
};

class BatteryPort {
 public:
  virtual ~BatteryPort() = default;
  // SetupDiGetClassDevsW(GUID_DEVCLASS_BATTERY, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  // null when Windows gave 0 or INVALID_HANDLE_VALUE.
  virtual std::unique_ptr<BatteryDevices> batteryDevices() = 0;
  // CreateFileW(path, read and write, shared read and write, OPEN_EXISTING); null
  // when it fails.
  virtual std::unique_ptr<BatteryDevice> openBattery(const std::wstring& path) = 0;
};

}  // namespace vsk
