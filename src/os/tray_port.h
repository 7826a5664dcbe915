// The notification-area icon, the hidden window that hears it and the window's
// message loop, one Windows call per method. What the icon shows and what a
// click does is desktop/tray's; this port only carries it out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

// The tray window's messages that the program acts on, passed on by the
// platform's window procedure on the thread that runs the loop.
class TrayEvents {
 public:
  virtual ~TrayEvents() = default;
  // A mouse or menu event on the icon: the low word of the callback's lParam.
  virtual void onIconEvent(uint32_t event) = 0;
  virtual void onRefresh() = 0;         // kTrayRefresh arrived
  virtual void onNotify() = 0;          // kTrayNotify arrived
  virtual void onTaskbarCreated() = 0;  // the shell's "TaskbarCreated": Explorer restarted
};

// The private messages of the tray window (WM_APP + 1, 2, 3).
inline constexpr uint32_t kTrayCallback = 0x8001;
inline constexpr uint32_t kTrayRefresh = 0x8002;
inline constexpr uint32_t kTrayNotify = 0x8003;

// Icon events of kTrayCallback.
inline constexpr uint32_t kContextMenuEvent = 0x7B;   // WM_CONTEXTMENU
inline constexpr uint32_t kRightButtonUp = 0x205;     // WM_RBUTTONUP
inline constexpr uint32_t kLeftButtonUp = 0x202;      // WM_LBUTTONUP
inline constexpr uint32_t kLeftButtonDouble = 0x203;  // WM_LBUTTONDBLCLK

// What the icon shows: its tip, and for a balloon its title and text. The
// platform fills Windows' fixed-size fields with cutFieldText (base/text.h).
struct TrayIcon {
  std::string tip;
  bool balloon = false;
  std::string title, text;
};

// One entry of the icon's menu; id 0 is a separator.
struct TrayMenuItem {
  int id = 0;
  std::string text;
  bool operator==(const TrayMenuItem&) const = default;
};

class TrayPort {
 public:
  virtual ~TrayPort() = default;
  // Registers the window class "VoskariTray" with the program's icon, creates
  // its hidden window "Voskari" and registers "TaskbarCreated"; the window's
  // messages go to `events` on the calling thread, which must run the loop.
  // 0 when the window cannot be made.
  virtual uintptr_t createTrayWindow(TrayEvents& events) = 0;
  // A hidden message-only window, for a run without a tray that still needs a
  // window of its own (the clipboard's owner); 0 when it cannot be made. Its
  // messages are handled by the loop of the calling thread.
  virtual uintptr_t createOwnerWindow() = 0;
  // Shell_NotifyIconW NIM_ADD, NIM_MODIFY, NIM_DELETE for icon 1 of the window.
  [[nodiscard]] virtual bool addIcon(uintptr_t window, const TrayIcon& icon) = 0;
  [[nodiscard]] virtual bool modifyIcon(uintptr_t window, const TrayIcon& icon) = 0;
  [[nodiscard]] virtual bool deleteIcon(uintptr_t window, const TrayIcon& icon) = 0;
  // PostMessageW(window, message, 0, 0); callable from any thread.
  virtual void post(uintptr_t window, uint32_t message) = 0;
  // The icon's menu at the cursor, in the order given, owned by the window (made
  // the foreground window first, WM_NULL posted after): the chosen id, 0 when
  // dismissed, -1 when no menu could be made.
  virtual int showMenu(uintptr_t window, const std::vector<TrayMenuItem>& items) = 0;
  // GetMessageW / TranslateMessage / DispatchMessageW until GetMessageW gives 0 or -1.
  virtual void runMessageLoop() = 0;
};

}  // namespace vsk
