// The COM apartment of the controls' worker threads. The owners of what COM calls
// hand back besides interface pointers (those are ComPtr's) live in
// os/win/handles.h.
#pragma once

#include "os/com_port.h"

namespace vsk {

class WinCom final : public ComPort {
 public:
  [[nodiscard]] HResult enterApartment() override;
  void leaveApartment() override;
};

}  // namespace vsk
