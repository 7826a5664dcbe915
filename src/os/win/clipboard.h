// The Windows clipboard.
#pragma once

#include "os/clipboard_port.h"

namespace vsk {

// The clipboard port over user32; only after open gives true may the other calls follow, close
// last.
class WinClipboard final : public ClipboardPort {
 public:
  [[nodiscard]] bool open(uintptr_t window) override;
  void empty() override;
  [[nodiscard]] Put putText(const std::string& text) override;
  void close() override;
};

}  // namespace vsk
