// Handing a COM object that Windows gave to a port's caller, wrapped in the
// port's own type. Not for anything but the out-parameters of the ports.
#pragma once

#include <wrl/client.h>

#include <memory>
#include <utility>

namespace vsk::win {

// Wraps whatever object Windows gave for the port's caller; null when none.
template <class Wrapper, class Port, class Com>
void handOut(Microsoft::WRL::ComPtr<Com> object, std::unique_ptr<Port>& out) {
  if (object) {
    out = std::make_unique<Wrapper>(std::move(object));
  } else {
    out.reset();
  }
}

}  // namespace vsk::win
