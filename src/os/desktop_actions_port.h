// The small desktop calls behind the media keys, the colour mode's broadcast and
// the Recycle Bin, one Windows call per method. What they mean for a command
// (key names, failure sentences) is controls/desktop_actions'.
#pragma once

#include <cstdint>
#include <string>

namespace vsk {

// keybd_event's flags.
inline constexpr uint32_t kKeyExtended = 0x1;
inline constexpr uint32_t kKeyUp = 0x2;

class DesktopActionsPort {
 public:
  virtual ~DesktopActionsPort() = default;
  // keybd_event(virtual key, scan code 0, flags, extra 0).
  virtual void keyEvent(uint8_t virtualKey, uint32_t flags) = 0;
  // SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, area, SMTO_ABORTIFHUNG,
  // 2000 ms): tells the running programs that a setting changed.
  virtual void broadcastSettingChange(const std::string& area) = 0;

  // SHQueryRecycleBinW over all drives: its HRESULT and, when that is a
  // success, the number of items and their size in bytes.
  struct RecycleBin {
    int32_t hr = 0;
    int64_t items = 0, bytes = 0;
  };
  virtual RecycleBin queryRecycleBin() = 0;
  // SHEmptyRecycleBinW over all drives with no confirmation, progress or sound;
  // its HRESULT.
  virtual int32_t emptyRecycleBin() = 0;
};

// emptyRecycleBin's answer (E_UNEXPECTED) for a Recycle Bin that was already empty.
inline constexpr int32_t kRecycleBinWasEmpty = static_cast<int32_t>(0x8000FFFF);

}  // namespace vsk
