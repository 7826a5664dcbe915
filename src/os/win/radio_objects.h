// The radio port's objects around the Windows Runtime interfaces they call, for
// tests that hand them stand-in Windows objects. Not for the program: it reaches
// them through WinRadios only.
#pragma once

#include <wrl/client.h>

#include <memory>

#include "os/radio_port.h"
#include "os/win/radios_winrt.h"

namespace vsk::win {

// The port's statics over this Windows object; null for a null one.
std::unique_ptr<RadioStatics> radioStatics(Microsoft::WRL::ComPtr<IRadioStatics> statics);

}  // namespace vsk::win
