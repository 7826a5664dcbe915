#include "commands/shell_open.h"

namespace vsk {

Result<void> shellExec(DesktopPort& desktop, const std::string& verb, const std::string& file,
                       const std::string& params, int show) {
  if (!desktop.shellExec(verb, file, params, show).opened)
    return fail("Windows could not open " + file);
  return {};
}

Result<void> openURL(DesktopPort& desktop, const std::string& address) {
  return shellExec(desktop, "open", address, "", 1);
}

}  // namespace vsk
