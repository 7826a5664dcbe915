// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <propsys.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <mutex>

#include "os/win/com.h"
#include "os/win/handles.h"
#include "os/win/property_store.h"
#include "os/win/wide.h"
#include "os/win/window.h"

namespace vsk {
namespace {

using Microsoft::WRL::ComPtr;

using win::kAppUserModelProps;
using win::kPropertyStoreIid;

// Shared by className and title, which differ only in the getter. The buffer holds 511 units and a
// terminator, so longer text is cut.
std::string windowText(int (*getter)(HWND, LPWSTR, int), uintptr_t window) {
  wchar_t buf[512] = {};
  int n = getter(reinterpret_cast<HWND>(window), buf, 512);
  // Zero stands for an empty text as well as for a failure, such as a window that has closed
  // meanwhile; both give "".
  if (n <= 0) return "";
  return toUtf8(std::wstring_view(buf, wcsnlen(buf, 512)));
}

// This wrapper and titleOf exist for their type: the Windows functions use the WINAPI calling
// convention, which on 32-bit x86 does not match the plain function pointer windowText takes.
int classNameOf(HWND w, LPWSTR buf, int n) {
  return ::GetClassNameW(w, buf, n);
}
int titleOf(HWND w, LPWSTR buf, int n) {
  return ::GetWindowTextW(w, buf, n);
}

// The list parameter is the address of the vector in topWindows. EnumWindows makes all its
// callbacks before it returns, so that local is still alive here.
BOOL CALLBACK collect(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<uintptr_t>*>(list)->push_back(reinterpret_cast<uintptr_t>(window));
  return TRUE;  // every window is visited
}

}  // namespace

void WinWindows::setProcessAppId(const std::string& id) {
  ::SetCurrentProcessExplicitAppUserModelID(toWide(id).c_str());
}

std::vector<uintptr_t> WinWindows::topWindows() {
  std::vector<uintptr_t> windows;
  ::EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool WinWindows::isVisible(uintptr_t window) {
  return ::IsWindowVisible(reinterpret_cast<HWND>(window)) != FALSE;
}

std::string WinWindows::className(uintptr_t window) {
  return windowText(classNameOf, window);
}

std::string WinWindows::title(uintptr_t window) {
  return windowText(titleOf, window);
}

bool WinWindows::setProperties(uintptr_t window,
                               const std::vector<std::pair<uint32_t, std::string>>& props) {
  ComPtr<IPropertyStore> store;
  if (FAILED(::SHGetPropertyStoreForWindow(reinterpret_cast<HWND>(window), kPropertyStoreIid,
                                           reinterpret_cast<void**>(store.GetAddressOf()))) ||
      !store)
    return false;
  // A failed write does not stop the loop: the remaining properties are still set and committed.
  for (const auto& [id, text] : props) {
    std::wstring wide = toWide(text);
    PROPERTYKEY key{kAppUserModelProps, id};
    // Points at our text: the store copies it, and nothing here is to be freed.
    PROPVARIANT value{};
    value.vt = VT_LPWSTR;
    value.pwszVal = wide.data();
    ignore(store->SetValue(key, value), "a window's taskbar property");
  }
  ignore(store->Commit(), "a window's taskbar properties");
  return true;
}

bool WinWindows::setIcons(uintptr_t window) {
  // One pair of icons serves every window. They are never destroyed, because WM_SETICON leaves
  // ownership with the sender and the windows go on using the handles. A load that failed leaves
  // null and is tried again at the next call.
  static std::mutex mu;
  static HICON small = nullptr, big = nullptr;
  {
    std::lock_guard lock(mu);
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    if (!small) {
      small = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
    }
    if (!big) {
      big = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 48, 48, 0));
    }
  }
  // The lock is released by now on purpose: SendMessageW waits for the window's own thread, and
  // holding the mutex meanwhile would stall every other caller.
  HWND w = reinterpret_cast<HWND>(window);
  if (small) ::SendMessageW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (big) ::SendMessageW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  return big != nullptr;
}

std::string WinWindows::programPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    // When the buffer is too small the function fills it and returns its full size, so only a
    // smaller n proves the path complete. A 300-unit path returns 260 at first, then 300 in a
    // buffer of 520, which is trimmed to 300.
    if (n < path.size()) {
      path.resize(n);
      return toUtf8(path);
    }
    path.resize(path.size() * 2);  // cut off: a longer path than MAX_PATH
  }
}

}  // namespace vsk
