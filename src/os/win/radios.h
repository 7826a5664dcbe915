// The radio port over the Windows Runtime radio class (combase.dll, bound by
// name). Calls only: what a state or an answer means lives with the radio
// controls.
#pragma once

#include "os/radio_port.h"

namespace vsk {

class WinRadios final : public RadioPort {
 public:
  [[nodiscard]] HResult roInitialize() override;
  [[nodiscard]] HResult className(std::unique_ptr<RtString>& out) override;
  [[nodiscard]] HResult statics(const RtString& name, std::unique_ptr<RadioStatics>& out) override;
};

}  // namespace vsk
