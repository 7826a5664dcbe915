// Stopping the running copy before its file is replaced or removed: asks the
// agent named by ui.url to quit over the local API. The setup page's routes
// are local/setup's; the installing itself is install/install's.
#pragma once

#include <string>

#include "base/time.h"
#include "os/ports.h"

namespace vsk {

// Asks the agent named by ui.url to quit and gives it time to; quiet on any failure.
void stopRunningCopy(FilePort& files, WebPort& web, Clock& clock, const std::string& uiURLPath);

}  // namespace vsk
