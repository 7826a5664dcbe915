/*
 * Passes requests to the shell port and turns a result that is not opened into an error naming the
 * file.
 */
#include "commands/shell_open.h"

namespace vsk {

Result<void> shellExec(ShellPort& shell, const std::string& verb, const std::string& file,
                       const std::string& params, int show) {
  if (!shell.shellExec(verb, file, params, show).opened)
    return fail("Windows could not open " + file);
  return {};
}

Result<void> openURL(ShellPort& shell, const std::string& address) {
  return shellExec(shell, "open", address, "", 1);
}

}  // namespace vsk
