// The ports of the machine this build runs on, made once at start: the real
// Windows calls in Voskari.exe, the simulated PC in the Linux build.
#pragma once

#include <string>
#include <vector>

#include "os/ports.h"

namespace vsk {

Platform& systemPlatform();

// The browsers that may show the app window on this platform, in the order they
// are tried.
std::vector<std::string> browserCandidates(Platform& platform);

}  // namespace vsk
