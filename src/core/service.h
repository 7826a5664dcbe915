// Which website this agent talks to.
#pragma once

#include <string>

#include "os/ports.h"

namespace vsk {

// The website's base address: VSK_SERVER when it names an https address, or http
// on this machine (127.0.0.1 or localhost), without trailing "/"; otherwise the
// built-in origin.
std::string initServer(const EnvPort& env);

}  // namespace vsk
