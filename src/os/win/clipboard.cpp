#include <windows.h>

#include <cstring>

#include "os/win/clipboard.h"
#include "os/win/wide.h"

namespace vsk {

namespace {

// A global memory block until the clipboard takes it.
struct GlobalBlock {
  HGLOBAL h;
  ~GlobalBlock() {
    if (h) ::GlobalFree(h);
  }
};

}  // namespace

bool WinClipboard::open(uintptr_t window) {
  return ::OpenClipboard(reinterpret_cast<HWND>(window)) != 0;
}

void WinClipboard::empty() {
  ::EmptyClipboard();
}

ClipboardPort::Put WinClipboard::putText(const std::string& text) {
  std::wstring wide = toWide(text);
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  GlobalBlock block{::GlobalAlloc(GMEM_MOVEABLE, bytes)};
  if (!block.h) return Put::noMemory;
  void* p = ::GlobalLock(block.h);
  if (!p) return Put::noMemory;
  std::memcpy(p, wide.c_str(), bytes);  // with the NUL
  ::GlobalUnlock(block.h);
  if (!::SetClipboardData(CF_UNICODETEXT, block.h)) return Put::refused;
  block.h = nullptr;  // the clipboard's now
  return Put::ok;
}

void WinClipboard::close() {
  ::CloseClipboard();
}

}  // namespace vsk
