/*
 * Lists the desktop's top-level windows and reads facts about a window or the process behind it. A
 * window travels as a plain number that hwnd turns back into a handle, and processId gives the pid
 * that imagePath takes. No window list is kept between calls, so a window may be gone by the time
 * it is asked about; the answer is then zero, false or empty.
 */
#include "os/win/apps.h"

#include <windows.h>
// After windows.h, which it needs.
#include <dwmapi.h>

#include "os/win/bind.h"
#include "os/win/handles.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

HWND hwnd(WindowId w) {
  return reinterpret_cast<HWND>(w);
}

BOOL CALLBACK collect(HWND w, LPARAM list) {
  reinterpret_cast<std::vector<WindowId>*>(list)->push_back(reinterpret_cast<WindowId>(w));
  return TRUE;  // every window, always
}

}  // namespace

std::vector<WindowId> WinApps::topLevelWindows() {
  std::vector<WindowId> list;
  ::EnumWindows(collect, reinterpret_cast<LPARAM>(&list));
  return list;
}

bool WinApps::isVisible(WindowId w) {
  return ::IsWindowVisible(hwnd(w)) != 0;
}

WindowId WinApps::owner(WindowId w) {
  return reinterpret_cast<WindowId>(::GetWindow(hwnd(w), GW_OWNER));
}

uint64_t WinApps::exStyle(WindowId w) {
  return static_cast<uint64_t>(::GetWindowLongPtrW(hwnd(w), GWL_EXSTYLE));
}

uint32_t WinApps::cloaked(WindowId w) {
  DWORD value = 0;  // stays 0 where DWM does not answer
  // Bound once, on the first call; a failed binding is remembered too, and every window then
  // counts as not cloaked.
  static auto* attribute = VSK_BIND(L"dwmapi.dll", DwmGetWindowAttribute);
  if (attribute) attribute(hwnd(w), DWMWA_CLOAKED, &value, sizeof value);
  return value;
}

std::string WinApps::title(WindowId w) {
  wchar_t buffer[256];
  // At most 255 characters and the terminator fit, so a longer title is cut.
  int n = ::GetWindowTextW(hwnd(w), buffer, 256);
  return toUtf8(std::wstring_view(buffer, n > 0 ? static_cast<size_t>(n) : 0));
}

uint32_t WinApps::processId(WindowId w) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd(w), &pid);
  return pid;
}

std::optional<std::string> WinApps::imagePath(uint32_t pid) {
  win::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  wchar_t path[520];
  // Goes in as the buffer's capacity in characters and comes back as the path's length without the
  // terminator.
  DWORD size = 520;
  if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) return std::nullopt;
  return toUtf8(std::wstring_view(path, size));
}

void WinApps::postClose(WindowId w) {
  ::PostMessageW(hwnd(w), WM_CLOSE, 0, 0);
}

uint32_t WinApps::currentProcessId() {
  return ::GetCurrentProcessId();
}

}  // namespace vsk
