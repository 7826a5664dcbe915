/*
 * Finds the first battery device through SetupDi and queries it with battery IOCTLs.
 * batteryDevices gives a list on which firstInterface must succeed first, because it fills the
 * data_ that detailSize and devicePath read. The size from detailSize goes into devicePath, and
 * the path into openBattery. On the opened device, queryTag supplies the tag that queryInformation
 * needs.
 */
#include "os/win/battery.h"

#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <cstring>
#include <vector>

#include "os/win/handles.h"

namespace vsk {
namespace {

// GUID_DEVCLASS_BATTERY.
constexpr GUID kBatteryClass = {
    0x72631e54, 0x78a4, 0x11d0, {0xbc, 0xf7, 0x00, 0xaa, 0x00, 0xb7, 0xb3, 0x2a}};
constexpr DWORD kIoctlBatteryQueryTag = 0x294040;
constexpr DWORD kIoctlBatteryQueryInformation = 0x294044;

class WinBatteryDevice final : public BatteryDevice {
 public:
  explicit WinBatteryDevice(win::Handle h) : h_(std::move(h)) {}
  std::optional<uint32_t> queryTag() override {
    // A wait of 0 makes the driver answer at once instead of waiting for a battery to be inserted.
    ULONG wait = 0, tag = 0;
    // Not read afterwards, but DeviceIoControl requires this pointer when no OVERLAPPED is passed.
    DWORD got = 0;
    if (!::DeviceIoControl(h_.get(), kIoctlBatteryQueryTag, &wait, sizeof wait, &tag, sizeof tag,
                           &got, nullptr))
      return std::nullopt;
    return tag;
  }
  std::optional<BatteryInformation> queryInformation(uint32_t tag) override {
    // BATTERY_QUERY_INFORMATION: the tag, level 0 (BatteryInformation), rate 0.
    ULONG query[3] = {tag, 0, 0};
    // Zeroed first, so bytes that a shorter answer does not fill read as 0.
    BatteryInformation info{};
    DWORD got = 0;
    if (!::DeviceIoControl(h_.get(), kIoctlBatteryQueryInformation, query, sizeof query,
                           info.data(), static_cast<DWORD>(info.size()), &got, nullptr))
      return std::nullopt;
    return info;
  }

 private:
  win::Handle h_;
};

class WinBatteryDevices final : public BatteryDevices {
 public:
  explicit WinBatteryDevices(win::DeviceInfoList list) : list_(std::move(list)) {}
  bool firstInterface() override {
    data_ = {};
    // SetupDi checks this size and fails the call when it is not set.
    data_.cbSize = sizeof data_;
    return ::SetupDiEnumDeviceInterfaces(list_.get(), nullptr, &kBatteryClass, 0, &data_) != 0;
  }
  // Asks with no buffer, a call that is expected to fail but still reports the size in bytes. If
  // nothing is reported the result stays 0, which devicePath turns down.
  uint32_t detailSize() override {
    DWORD required = 0;
    ::SetupDiGetDeviceInterfaceDetailW(list_.get(), &data_, nullptr, 0, &required, nullptr);
    return required;
  }
  std::optional<std::wstring> devicePath(uint32_t size) override {
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return std::nullopt;
    // Aligned for the structure; the path starts after its 4-byte size field.
    std::vector<uint64_t> buffer((size + 7) / 8, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // The size of the fixed structure, not of the whole buffer; Windows refuses any other value.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!::SetupDiGetDeviceInterfaceDetailW(list_.get(), &data_, detail, size, nullptr, nullptr))
      return std::nullopt;
    // The most UTF-16 units that fit behind the size field: for a size of 104 bytes, (104 - 4) / 2
    // = 50. It keeps wcsnlen inside the buffer even without a terminator.
    const size_t units = (size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / 2;
    return std::wstring(detail->DevicePath, wcsnlen(detail->DevicePath, units));
  }

 private:
  win::DeviceInfoList list_;
  SP_DEVICE_INTERFACE_DATA data_{};
};

}  // namespace

std::unique_ptr<BatteryDevices> WinBattery::batteryDevices() {
  // The GUID is used as an interface class here, which DIGCF_DEVICEINTERFACE tells SetupDi. A
  // machine with no battery still gets a list, and firstInterface then returns false.
  win::DeviceInfoList list(::SetupDiGetClassDevsW(&kBatteryClass, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!list) return nullptr;
  return std::make_unique<WinBatteryDevices>(std::move(list));
}

std::unique_ptr<BatteryDevice> WinBattery::openBattery(const std::wstring& path) {
  // Sharing for reading and writing lets other programs keep the battery device open at the same
  // time.
  win::Handle h(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return nullptr;
  return std::make_unique<WinBatteryDevice>(std::move(h));
}

}  // namespace vsk
