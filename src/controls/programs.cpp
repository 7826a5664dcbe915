/*
 * Builds the full path of a system program and runs it in one of two ways, turning each outcome
 * into success or a sentence for the person. A hidden run can pass on the program's own output,
 * while an elevated one has only its exit code to go by.
 */
#include "controls/programs.h"

#include "base/text.h"

namespace vsk {

std::string systemProgram(const EnvPort& env, const std::string& file) {
  std::string root = env.get("SystemRoot");
  if (!root.empty() && root.back() != '\\' && root.back() != '/') root += '\\';
  return root + "System32\\" + file;
}

Result<void> runHidden(ProgramsPort& port, const std::string& program,
                       const std::vector<std::string>& args) {
  HiddenRun run = port.runHidden(program, args);
  if (run.started && run.exitCode == 0) return {};
  // What the program printed tells the person more than its number does.
  std::string printed = trim(validUtf8(run.output));
  if (!printed.empty()) return fail(printed);
  if (!run.started)
    return fail("could not start " + program + " (code " + std::to_string(run.startError) + ")");
  return fail("exit status " + std::to_string(run.exitCode));
}

Result<void> runElevated(ProgramsPort& port, const std::string& program,
                         const std::string& parameters) {
  std::unique_ptr<ElevatedProcess> process;
  uint32_t rc = port.startElevated(program, parameters, process);
  // Tested before the general check, which would otherwise swallow a declined prompt, as this code
  // is not 0 either.
  if (rc == kErrorCancelled) return fail(kPromptDeclined);
  if (rc != 0 || !process) return fail(kCannotAskPermission);
  if (process->wait(kElevatedWaitMs) != ElevatedProcess::Wait::ended) return fail(kTimedOut);
  uint32_t code = 0;
  const bool read = process->exitCode(code);
  if (!read || code != 0) {
    // An exit code that cannot be read is no success either.
    const std::string shown = read ? std::to_string(code) : "-1";
    return fail("Windows could not change the adapter (code " + shown + ")");
  }
  return {};
}

}  // namespace vsk
