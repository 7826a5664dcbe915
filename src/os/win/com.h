// The COM apartment of the controls' worker threads, and dropping an HRESULT on
// purpose. The owners of what COM calls hand back besides interface pointers
// (those are ComPtr's) live in os/win/handles.h.
#pragma once

#include <windows.h>

#include <string_view>

#include "os/com_port.h"

namespace vsk {

class WinCom final : public ComPort {
 public:
  [[nodiscard]] HResult enterApartment() override;
  void leaveApartment() override;
};

// An HRESULT (a long here, where the ports' HResult is an int32_t) dropped on
// purpose: as ignore(HResult).
inline void ignore(HRESULT hr, std::string_view why) noexcept {
  ignore(static_cast<HResult>(hr), why);
}

}  // namespace vsk
