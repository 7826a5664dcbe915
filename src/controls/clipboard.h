// Putting a text on the clipboard, owned by one of the program's own windows.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "commands/areas.h"
#include "os/clipboard_port.h"

namespace vsk {

inline constexpr char kStillStarting[] = "the app is still starting — try again";
inline constexpr char kClipboardBusy[] = "another program is using the clipboard";
inline constexpr char kNoMemory[] = "not enough memory";
inline constexpr char kClipboardRefused[] = "could not set the clipboard";

// Windows line ends: every CR LF and every lone LF becomes CR LF; a lone CR stays.
std::string clipboardText(std::string_view text);

class Clipboard final : public ClipboardCommands {
 public:
  // ownerWindow gives the window that owns what the program puts on the
  // clipboard (the tray's hidden window), or 0 while there is none yet.
  Clipboard(ClipboardPort& port, Clock& clock, std::function<uintptr_t()> ownerWindow)
      : port_(port), clock_(clock), ownerWindow_(std::move(ownerWindow)) {}

  [[nodiscard]] Result<void> ctlClipboard(const std::string& text) override;

 private:
  ClipboardPort& port_;
  Clock& clock_;
  std::function<uintptr_t()> ownerWindow_;
};

}  // namespace vsk
