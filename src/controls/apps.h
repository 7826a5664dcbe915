// The open app windows of the desktop (apps.list) and asking an app to close
// (app.close): which top-level windows count as apps, their titles and program
// names, and the request that the close button would make.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "commands/areas.h"
#include "os/apps_port.h"

namespace vsk {

inline constexpr char kCannotCloseSelf[] = "Voskari cannot close itself from here";
inline constexpr char kAppGone[] = "that app is no longer open";
inline constexpr char kNoAppWindow[] = "that app has no open window";
inline constexpr size_t kMaxApps = 60;
inline constexpr uint64_t kToolWindow = 0x80;  // WS_EX_TOOLWINDOW

// Whether a window with this title is one of the desktop's apps: not untitled,
// not the desktop itself, not Voskari's own windows.
bool appTitle(const std::string& title);
// The file name at the end of a path.
std::string lastPathElement(const std::string& path);

class Apps final : public AppsCommands {
 public:
  explicit Apps(AppsPort& port) : port_(port) {}

  // [{title, name, pid}] sorted by lower-cased name (stable, unnamed first), at
  // most 60; null (not an empty array) when no window qualifies.
  [[nodiscard]] Result<Json> ctlApps() override;
  // Posts WM_CLOSE to each visible, unowned top-level window of the process and
  // gives the program's name.
  [[nodiscard]] Result<std::string> ctlCloseApp(int pid) override;
  // The file name of the process's program, e.g. notepad.exe; "" when it cannot be read.
  std::string processName(uint32_t pid);

 private:
  AppsPort& port_;
  std::mutex appsMu_;   // the running-apps lock: one listing at a time
  std::mutex closeMu_;  // the close-app lock: one close enumeration at a time
};

}  // namespace vsk
