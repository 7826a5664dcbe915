// The user32, dwmapi and kernel32 calls that list the open app windows and ask
// an app to close. Windows are named by their handle as a number; which of them
// count as apps is decided by controls/apps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vsk {

using WindowId = uintptr_t;

class AppsPort {
 public:
  virtual ~AppsPort() = default;
  // EnumWindows: every top-level window, topmost first.
  virtual std::vector<WindowId> topLevelWindows() = 0;
  // IsWindowVisible.
  virtual bool isVisible(WindowId w) = 0;
  // GetWindow(GW_OWNER); 0 for none.
  virtual WindowId owner(WindowId w) = 0;
  // GetWindowLongPtrW(GWL_EXSTYLE).
  virtual uint64_t exStyle(WindowId w) = 0;
  // DwmGetWindowAttribute(DWMWA_CLOAKED) into a value that starts at 0.
  virtual uint32_t cloaked(WindowId w) = 0;
  // GetWindowTextW into 256 UTF-16 units, as UTF-8 (what is not valid UTF-16
  // becomes U+FFFD).
  virtual std::string title(WindowId w) = 0;
  // GetWindowThreadProcessId's process id.
  virtual uint32_t processId(WindowId w) = 0;
  // OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION) and QueryFullProcessImageNameW
  // (520 units): the full path, or nullopt when either call fails.
  virtual std::optional<std::string> imagePath(uint32_t pid) = 0;
  // PostMessageW(WM_CLOSE).
  virtual void postClose(WindowId w) = 0;
  // GetCurrentProcessId.
  virtual uint32_t currentProcessId() = 0;
};

}  // namespace vsk
