// The per-user configuration folder that holds the state file, ui.url, the
// window profiles and the downloads.
#pragma once

#include <string>

#include "os/ports.h"

namespace vsk {

// VSK_CONFIG_DIR when set, else APPDATA, else the platform's per-user folder;
// joined with "Voskari" and created (failures ignored).
std::string configDir(const EnvPort& env, FilePort& files);

}  // namespace vsk
