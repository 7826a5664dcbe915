// The radio port over the Windows Runtime radio class (combase.dll, bound by
// name). Calls only: what a state or an answer means lives with the radio
// controls.
#pragma once

#include <chrono>

#include "os/radio_port.h"

namespace vsk {

namespace win {
template <class T>
struct IRadioAsyncOperation;
struct IRadioList;

// Sets a completed handler on the operation and waits at most `limit` for it to
// be called; the failure of put_Completed when it takes no handler.
[[nodiscard]] HResult waitForEnd(IRadioAsyncOperation<int32_t>* op,
                                 std::chrono::milliseconds limit);
[[nodiscard]] HResult waitForEnd(IRadioAsyncOperation<IRadioList*>* op,
                                 std::chrono::milliseconds limit);
}  // namespace win

class WinRadios final : public RadioPort {
 public:
  [[nodiscard]] HResult roInitialize() override;
  [[nodiscard]] HResult className(std::unique_ptr<RtString>& out) override;
  [[nodiscard]] HResult statics(const RtString& name, std::unique_ptr<RadioStatics>& out) override;
};

}  // namespace vsk
