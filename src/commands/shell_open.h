// Handing a file, program or address to the shell, with the sentence a refusal
// gets. Not what may be opened (safe_url.h, the Settings pages): the commands
// decide that before they get here.
#pragma once

#include <string>

#include "base/error.h"
#include "os/ports.h"

namespace vsk {

// A refusal names what could not be opened.
[[nodiscard]] Result<void> shellExec(ShellPort& shell, const std::string& verb,
                                     const std::string& file, const std::string& params, int show);
// Opens the address with its default program, shown normally.
[[nodiscard]] Result<void> openURL(ShellPort& shell, const std::string& address);

}  // namespace vsk
