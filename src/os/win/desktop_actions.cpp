// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <shellapi.h>

#include "os/win/desktop_actions.h"
#include "os/win/wide.h"

namespace vsk {

#ifdef _WIN64
static_assert(sizeof(SHQUERYRBINFO) == 24);
#endif

void WinDesktopActions::keyEvent(uint8_t virtualKey, uint32_t flags) {
  ::keybd_event(virtualKey, 0, flags, 0);
}

void WinDesktopActions::broadcastSettingChange(const std::string& area) {
  std::wstring name = toWide(area);
  DWORD_PTR result = 0;
  // A program that does not answer within 2 s is skipped, not waited for.
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(name.c_str()),
                        SMTO_ABORTIFHUNG, 2000, &result);
}

DesktopActionsPort::RecycleBin WinDesktopActions::queryRecycleBin() {
  SHQUERYRBINFO info{};
  info.cbSize = sizeof info;
  HRESULT hr = ::SHQueryRecycleBinW(nullptr, &info);
  return {static_cast<int32_t>(hr), info.i64NumItems, info.i64Size};
}

int32_t WinDesktopActions::emptyRecycleBin() {
  return static_cast<int32_t>(::SHEmptyRecycleBinW(
      nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND));
}

}  // namespace vsk
