// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <mutex>

#include "base/text.h"
#include "os/win/handles.h"
#include "os/win/tray.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

#ifdef _WIN64
// The full current record, balloon icon included, as the shell expects it.
static_assert(sizeof(NOTIFYICONDATAW) == 976);
#endif

constexpr wchar_t kTrayClass[] = L"VoskariTray";
// The shell knows an icon by its window and this number together, so adding, changing and deleting
// must all pass the same pair.
constexpr UINT kTrayIconId = 1;
constexpr UINT kToastIconId = 7;
constexpr DWORD kBalloonFlags = NIIF_USER | NIIF_LARGE_ICON;  // 0x24: our icon, large

// Set by createTrayWindow and read by trayProc, which already gets messages while the window is
// being created; 0 means not registered yet.
std::atomic<UINT> taskbarCreated{0};

// Icon resource 1 of the program, loaded once per size for the life of the process.
HICON programIcon(int size) {
  static std::mutex mu;
  static HICON small = nullptr, large = nullptr;
  std::lock_guard lock(mu);
  HICON& icon = size == 16 ? small : large;
  if (!icon) {
    icon = static_cast<HICON>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
  }
  return icon;
}

// Fills a fixed field: cut to fit with its zero, empty for a text holding a zero.
template <size_t N>
void copyU16(wchar_t (&field)[N], const std::string& text) {
  std::u16string units = fieldText(text, N);
  std::copy(units.begin(), units.end(), field);
  field[units.size()] = L'\0';
}

// Builds the record for both the tray icon and the stand-alone notice. Without a balloon NIF_INFO
// stays off and the balloon fields stay zero.
NOTIFYICONDATAW trayData(HWND window, UINT id, HICON icon, const TrayIcon& what) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = id;
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = kTrayCallback;
  d.hIcon = icon;
  copyU16(d.szTip, what.tip);
  if (what.balloon) {
    d.uFlags |= NIF_INFO;
    copyU16(d.szInfoTitle, what.title);
    copyU16(d.szInfo, what.text);
    // NIIF_USER makes the shell take the picture from hBalloonIcon, so the two are set together.
    d.dwInfoFlags = kBalloonFlags;
    d.hBalloonIcon = icon;
  }
  return d;
}

bool notifyIcon(DWORD verb, uintptr_t window, const TrayIcon& what) {
  auto d = trayData(reinterpret_cast<HWND>(window), kTrayIconId, programIcon(16), what);
  return ::Shell_NotifyIconW(verb, &d) != FALSE;
}

LRESULT CALLBACK trayProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  // The last argument of CreateWindowExW arrives here and is stored with the window for all later
  // messages. The default handling must still run, because a zero result would cancel the
  // creation. Messages that come even earlier find no events and get the default handling.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return ::DefWindowProcW(window, message, wp, lp);
  }
  auto* events = reinterpret_cast<TrayEvents*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (events) {
    switch (message) {
      case kTrayCallback:
        // The low word tells what happened on the icon, such as WM_RBUTTONUP.
        events->onIconEvent(LOWORD(lp));
        return 0;
      case kTrayRefresh:
        events->onRefresh();
        return 0;
      case kTrayNotify:
        events->onNotify();
        return 0;
      default:
        // The number is known only at run time, so it cannot be a case label. The test against 0
        // matters because WM_NULL is 0 too, and showMenu posts it to its owner window.
        if (UINT created = taskbarCreated.load(); created != 0 && message == created) {
          events->onTaskbarCreated();
          return 0;
        }
    }
  }
  return ::DefWindowProcW(window, message, wp, lp);
}

}  // namespace

// The window keeps only the address of events, which must therefore outlive it. Its messages
// arrive on the creating thread, so that thread has to run the message loop. Returns 0 on failure.
uintptr_t WinTray::createTrayWindow(TrayEvents& events) {
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  HICON icon = programIcon(16);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = trayProc;
  wc.hInstance = module;
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.lpszClassName = kTrayClass;
  // A second tray of the same process (tests) finds the class already there.
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return 0;
  // A top-level window that is never shown, not a message-only one: those get no broadcasts, and
  // TaskbarCreated is a broadcast.
  HWND window = ::CreateWindowExW(0, kTrayClass, L"Voskari", 0, 0, 0, 0, 0, nullptr, nullptr,
                                  module, &events);
  if (!window) return 0;
  taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
  return reinterpret_cast<uintptr_t>(window);
}

uintptr_t WinTray::createOwnerWindow() {
  // STATIC is a class of the system, so nothing needs registering. HWND_MESSAGE makes it a
  // message-only window, which is never visible.
  HWND window = ::CreateWindowExW(0, L"STATIC", L"Voskari", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
  return reinterpret_cast<uintptr_t>(window);
}

bool WinTray::addIcon(uintptr_t window, const TrayIcon& icon) {
  return notifyIcon(NIM_ADD, window, icon);
}

bool WinTray::modifyIcon(uintptr_t window, const TrayIcon& icon) {
  return notifyIcon(NIM_MODIFY, window, icon);
}

bool WinTray::deleteIcon(uintptr_t window, const TrayIcon& icon) {
  return notifyIcon(NIM_DELETE, window, icon);
}

// Only queues the message and returns, so another thread may call it; the handling happens in the
// window's own thread.
void WinTray::post(uintptr_t window, uint32_t message) {
  ::PostMessageW(reinterpret_cast<HWND>(window), message, 0, 0);
}

// Blocks until the menu closes. Returns the chosen id, 0 when nothing was chosen and -1 when no
// menu could be made. As id 0 marks a separator, 0 cannot be mistaken for a choice.
int WinTray::showMenu(uintptr_t window, const std::vector<TrayMenuItem>& items) {
  win::Menu menu(::CreatePopupMenu());
  if (!menu) return -1;
  for (const auto& item : items) {
    if (item.id == 0) {
      ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    } else {
      ::AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(item.id),
                    toWide(item.text).c_str());
    }
  }
  HWND owner = reinterpret_cast<HWND>(window);
  POINT at{};
  ::GetCursorPos(&at);
  // The documented pattern for a notification icon's menu: without the
  // foreground window the menu would not close when the user clicks elsewhere.
  ::SetForegroundWindow(owner);
  // TPM_RETURNCMD makes the call return the id itself, and TPM_BOTTOMALIGN opens the menu upwards
  // from the pointer. The empty message posted afterwards makes the owner's thread switch tasks,
  // without which the next menu could close at once.
  int chosen = static_cast<int>(
      ::TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_BOTTOMALIGN, at.x, at.y, 0, owner, nullptr));
  ::PostMessageW(owner, WM_NULL, 0, 0);
  return chosen;
}

void WinTray::runMessageLoop() {
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// Blocks the calling thread while the notice is up. The hidden window exists only to give the icon
// an owner and must last until the icon is deleted. If the window or the icon cannot be made, it
// returns at once without a sign.
void WinNotices::showNotice(const std::string& title, const std::string& text) {
  win::Window window(::CreateWindowExW(0, L"STATIC", L"Voskari", 0, 0, 0, 0, 0, nullptr, nullptr,
                                       nullptr, nullptr));
  if (!window) return;
  auto d = trayData(window.get(), kToastIconId, programIcon(32),
                    TrayIcon{.tip = "Voskari", .balloon = true, .title = title, .text = text});
  if (::Shell_NotifyIconW(NIM_ADD, &d)) {
    ::Sleep(7000);  // long enough to be read; the icon is this notification's only
    ::Shell_NotifyIconW(NIM_DELETE, &d);
  }
}

}  // namespace vsk
