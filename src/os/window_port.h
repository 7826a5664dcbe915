// The top-level windows of the desktop and the shell identity the program gives
// its own, one Windows call per method. Which windows are the program's, and
// when to look, is desktop/branding's.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vsk {

// The application-user-model property ids of the shell's property set
// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}.
inline constexpr uint32_t kPropRelaunchCommand = 2;
inline constexpr uint32_t kPropRelaunchIcon = 3;
inline constexpr uint32_t kPropRelaunchName = 4;
inline constexpr uint32_t kPropAppId = 5;

class WindowPort {
 public:
  virtual ~WindowPort() = default;
  // SetCurrentProcessExplicitAppUserModelID.
  virtual void setProcessAppId(const std::string& id) = 0;
  // EnumWindows: every top-level window, in enumeration order.
  virtual std::vector<uintptr_t> topWindows() = 0;
  virtual bool isVisible(uintptr_t window) = 0;
  // GetClassNameW and GetWindowTextW with 512 units, up to the first zero.
  virtual std::string className(uintptr_t window) = 0;
  virtual std::string title(uintptr_t window) = 0;
  // SHGetPropertyStoreForWindow, then SetValue of each (id, text) as VT_LPWSTR in
  // order and Commit; false when the store cannot be had (the writes' own
  // results are not reported).
  virtual bool setProperties(uintptr_t window,
                             const std::vector<std::pair<uint32_t, std::string>>& props) = 0;
  // WM_SETICON with the program's icon, small (16) then big (48), the icons
  // loaded on first use; false when they could not be loaded.
  virtual bool setIcons(uintptr_t window) = 0;
  // The path of the running program.
  virtual std::string programPath() = 0;
};

}  // namespace vsk
