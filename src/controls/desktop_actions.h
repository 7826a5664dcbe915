// The small desktop actions of the commands: media keys, the colour mode, a
// message on the screen and the Recycle Bin. The clipboard and closing an app
// have areas of their own.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "commands/areas.h"
#include "os/desktop_actions_port.h"
#include "os/ports.h"
#include "os/registry_port.h"

namespace vsk {

inline constexpr char kThemeKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr char kThemeFailed[] = "could not change the Windows colour mode";
// MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST: over whatever is open.
inline constexpr uint32_t kShownMessageFlags = 0x50040;

// The registry values that put Windows in dark or light mode.
std::vector<RegistryChange> themeChanges(bool dark);

class DesktopActions final : public DesktopCommands {
 public:
  DesktopActions(DesktopActionsPort& port, RegistryPort& registry, DialogPort& dialogs)
      : port_(port), registry_(registry), dialogs_(dialogs) {}

  // "playpause", "next", "prev" or "stop" pressed and released; other names are
  // refused by the command before they get here.
  [[nodiscard]] Result<void> ctlMediaKey(const std::string& key) override;
  [[nodiscard]] Result<void> ctlTheme(bool dark) override;
  // {dark}: true only when the apps' light-mode value reads 0.
  Json themeStatus();
  // Shows the message and returns when it is closed.
  void ctlMessage(const std::string& title, const std::string& text) override;
  // {items, size}, or nothing when the Recycle Bin cannot be asked.
  std::optional<Json> recycleStatus();
  [[nodiscard]] Result<void> ctlEmptyRecycle() override;

 private:
  DesktopActionsPort& port_;
  RegistryPort& registry_;
  DialogPort& dialogs_;
};

}  // namespace vsk
