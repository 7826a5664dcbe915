/*
 * Answers questions about the machine straight from Windows calls: registry values, processor
 * times, memory, drives, power and screen timeouts. Nothing is cached between calls except the
 * addresses of the three powrprof functions, which are looked up once. Where the return type
 * allows it, a failure comes back as null or nullopt; the plain readers return zeros or whatever
 * the system call gave. openLocalMachineKey hands out a separate object that owns the opened key
 * and reads values through it.
 */
#include "os/win/status.h"

#include <windows.h>
// After windows.h, which they need.
#include <powrprof.h>

#include <bit>
#include <string>

#include "os/win/bind.h"
#include "os/win/handles.h"
#include "os/win/power_guids.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

using win::kVideoPowerdownTimeout;
using win::kVideoSubgroup;

// The high half is widened before the shift, since a 32-bit value cannot be shifted by 32. High 1
// and low 5 give 4294967301.
uint64_t joined(const FILETIME& t) {
  return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

class WinRegistryKey final : public RegistryKey {
 public:
  explicit WinRegistryKey(win::RegKey key) : key_(std::move(key)) {}

  std::optional<std::string> readString(std::string_view name) override {
    std::wstring wname = toWide(name);
    DWORD type = 0, size = 0;
    // Without a buffer the query yields only the type and the size in bytes. Anything but REG_SZ,
    // REG_EXPAND_SZ included, is refused here.
    if (::RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      return std::nullopt;
    std::wstring buf;
    LSTATUS rc = ERROR_MORE_DATA;
    // The value may grow between the size query and the read.
    for (int attempt = 0; attempt < 3 && rc == ERROR_MORE_DATA; ++attempt) {
      // One character more than reported: 6 bytes give 6 / 2 + 1 = 4 characters, or 8 bytes. When
      // the read finds the value has grown, it leaves the new size in size, from which the next
      // attempt allocates.
      buf.assign(size / sizeof(wchar_t) + 1, L'\0');
      size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
      rc = ::RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(buf.data()), &size);
    }
    // The type is checked again because the value may have been replaced since the first query.
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    // The stored text need not end in a NUL, or may end in several.
    buf.resize(size / sizeof(wchar_t));
    while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
    return toUtf8(buf);
  }

  std::optional<uint64_t> readInteger(std::string_view name) override {
    std::wstring wname = toWide(name);
    DWORD type = 0;
    uint64_t value = 0;
    // Room for a QWORD; a DWORD fills the low half over the zeros, and a longer value fails the
    // query.
    DWORD size = sizeof value;
    if (::RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
      return std::nullopt;
    if (type == REG_DWORD && size == sizeof(DWORD)) return static_cast<uint32_t>(value);
    if (type == REG_QWORD && size == sizeof(uint64_t)) return value;
    return std::nullopt;
  }

 private:
  win::RegKey key_;
};

}  // namespace

std::unique_ptr<RegistryKey> WinStatus::openLocalMachineKey(std::string_view path,
                                                            uint32_t access) {
  win::RegKey key;
  // The access mask goes through unchanged, so it must include KEY_QUERY_VALUE for the reads on
  // the returned key to work.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(path).c_str(), 0, access, key.put()) !=
      ERROR_SUCCESS)
    return nullptr;
  return std::make_unique<WinRegistryKey>(std::move(key));
}

std::optional<StatusPort::SystemTimes> WinStatus::systemTimes() {
  FILETIME idle{}, kernel{}, user{};
  if (!::GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  // Windows counts idle time within kernel time, so busy time is kernel + user - idle.
  return SystemTimes{joined(idle), joined(kernel), joined(user)};
}

StatusPort::Memory WinStatus::memoryStatus() {
  MEMORYSTATUSEX m{};
  static_assert(sizeof m == 64);
  // The call fails unless the size is set first.
  m.dwLength = sizeof m;
  ::GlobalMemoryStatusEx(&m);  // on failure the zeros stay
  return Memory{m.ullTotalPhys, m.ullAvailPhys};
}

uint32_t WinStatus::logicalDrives() {
  // One bit per letter from A: upwards, so 5 means A: and C:.
  return ::GetLogicalDrives();
}

unsigned WinStatus::driveType(std::string_view root) {
  return ::GetDriveTypeW(toWide(root).c_str());
}

std::optional<StatusPort::DiskSpace> WinStatus::diskFreeSpace(std::string_view root) {
  ULARGE_INTEGER availableToCaller{}, total{}, free{};
  if (!::GetDiskFreeSpaceExW(toWide(root).c_str(), &availableToCaller, &total, &free))
    return std::nullopt;
  // The free figure is the whole volume's; what the caller may use, which a quota can lower, is
  // dropped.
  return DiskSpace{total.QuadPart, free.QuadPart};
}

std::optional<StatusPort::PowerStatus> WinStatus::powerStatus() {
  SYSTEM_POWER_STATUS s{};
  if (!::GetSystemPowerStatus(&s)) return std::nullopt;
  // MinGW calls the fourth byte, SystemStatusFlag, Reserved1.
  return PowerStatus{s.ACLineStatus, s.BatteryFlag, s.BatteryLifePercent, s.Reserved1};
}

uint64_t WinStatus::tickCount() {
  return ::GetTickCount64();
}

std::optional<StatusPort::ScreenTimeouts> WinStatus::screenTimeouts() {
  static auto* getActive =
      win::bound<decltype(::PowerGetActiveScheme)>(L"powrprof.dll", "PowerGetActiveScheme");
  static auto* readAc =
      win::bound<decltype(::PowerReadACValueIndex)>(L"powrprof.dll", "PowerReadACValueIndex");
  static auto* readDc =
      win::bound<decltype(::PowerReadDCValueIndex)>(L"powrprof.dll", "PowerReadDCValueIndex");
  // Any of the three may be null. Without the active scheme there is nothing to read, while a
  // missing or failing reader below just leaves its timeout at 0.
  if (!getActive) return std::nullopt;
  GUID* raw = nullptr;
  DWORD rc = getActive(nullptr, &raw);
  // Takes ownership before the check, so both ways out release the scheme.
  win::LocalMem owner(raw);  // the scheme is Windows' LocalAlloc memory
  if (rc != ERROR_SUCCESS || !raw) return std::nullopt;
  DWORD ac = 0, dc = 0;
  if (readAc) readAc(nullptr, raw, &kVideoSubgroup, &kVideoPowerdownTimeout, &ac);
  if (readDc) readDc(nullptr, raw, &kVideoSubgroup, &kVideoPowerdownTimeout, &dc);
  return ScreenTimeouts{ac, dc};
}

unsigned WinStatus::processorCount() {
  DWORD_PTR process = 0, system = 0;
  // Counts the processors this process may run on: a mask of 1011 in binary gives 3. The mask is 0
  // when the process has threads in several processor groups, and then the system's count serves.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<uint64_t>(process)));
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

}  // namespace vsk
