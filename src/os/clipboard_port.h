// The Windows clipboard calls that setting the clipboard makes.
#pragma once

#include <cstdint>
#include <string>

namespace vsk {

class ClipboardPort {
 public:
  enum class Put { ok, noMemory, refused };

  virtual ~ClipboardPort() = default;
  // OpenClipboard(window); false when another program holds the clipboard.
  [[nodiscard]] virtual bool open(uintptr_t window) = 0;
  // EmptyClipboard.
  virtual void empty() = 0;
  // The text as UTF-16 with its NUL in a GMEM_MOVEABLE block, handed to
  // SetClipboardData(CF_UNICODETEXT). noMemory: the block could not be had or
  // locked; refused: SetClipboardData failed. Either way the block is freed;
  // once the clipboard took it, it is the clipboard's.
  virtual Put putText(const std::string& text) = 0;
  // CloseClipboard.
  virtual void close() = 0;
};

}  // namespace vsk
