/*
 * Puts text on the Windows clipboard as UTF-16. The caller opens the clipboard, empties it, puts
 * the text and closes it, in that order.
 */
#include <windows.h>

#include <cstring>

#include "os/win/clipboard.h"
#include "os/win/handles.h"
#include "os/win/wide.h"

namespace vsk {

bool WinClipboard::open(uintptr_t window) {
  return ::OpenClipboard(reinterpret_cast<HWND>(window)) != 0;
}

void WinClipboard::empty() {
  ::EmptyClipboard();
}

ClipboardPort::Put WinClipboard::putText(const std::string& text) {
  std::wstring wide = toWide(text);
  // One extra unit for the NUL: "abc" takes (3 + 1) * 2 = 8 bytes.
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  win::GlobalMem block(::GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!block) return Put::noMemory;
  void* p = ::GlobalLock(block.get());
  if (!p) return Put::noMemory;
  std::memcpy(p, wide.c_str(), bytes);  // with the NUL
  ::GlobalUnlock(block.get());
  // On refusal the block is still ours, and its owner frees it.
  if (!::SetClipboardData(CF_UNICODETEXT, block.get())) return Put::refused;
  block.release();  // the clipboard's now
  return Put::ok;
}

void WinClipboard::close() {
  ::CloseClipboard();
}

}  // namespace vsk
