/*
 * Converts a text's line ends and puts it on the clipboard in one sequence of open, empty, put and
 * close, retrying only the opening.
 */
#include "controls/clipboard.h"

#include <chrono>

namespace vsk {

std::string clipboardText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // Dropping the CR here leaves the LF to write both, so an existing CR LF is not doubled.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

Result<void> Clipboard::ctlClipboard(const std::string& text) {
  const uintptr_t window = ownerWindow_();
  if (!window) return fail(kStillStarting);
  // Another program may hold the clipboard for a moment.
  bool opened = false;
  // Twenty tries have nineteen pauses between them, 950 ms in all.
  for (int i = 0; i < 20 && !opened; ++i) {
    opened = port_.open(window);
    if (!opened && i < 19) clock_.sleepFor(std::chrono::milliseconds(50));
  }
  if (!opened) return fail(kClipboardBusy);
  port_.empty();
  auto put = port_.putText(clipboardText(text));
  // Closed before the outcome is looked at, so a failed put does not keep the clipboard open.
  port_.close();
  switch (put) {
    case ClipboardPort::Put::ok:
      return {};
    case ClipboardPort::Put::noMemory:
      return fail(kNoMemory);
    case ClipboardPort::Put::refused:
      break;
  }
  return fail(kClipboardRefused);
}

}  // namespace vsk
