// Which website this agent talks to.
#pragma once

#include <functional>
#include <string>

#include "os/ports.h"

namespace vsk {

// The website's base address: VSK_SERVER when it names an https address, or http
// on this machine (127.0.0.1 or localhost), without trailing "/"; otherwise the
// built-in origin. A VSK_SERVER that is set but refused is told to `warn` in
// one sentence, without its value (it may hold a password).
std::string initServer(const EnvPort& env,
                       const std::function<void(const std::string&)>& warn = {});

}  // namespace vsk
