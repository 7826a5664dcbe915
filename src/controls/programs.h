// Running the system's programs for the controls: hidden with their output
// (shutdown.exe) and through the elevation prompt (netsh.exe), with the
// sentences their failures give.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "os/ports.h"
#include "os/programs_port.h"

namespace vsk {

inline constexpr char kPromptDeclined[] =
    "the permission prompt on the PC was declined or not answered";
inline constexpr char kCannotAskPermission[] = "could not ask Windows for permission";
inline constexpr char kTimedOut[] = "timed out";
inline constexpr uint32_t kErrorCancelled = 1223;
inline constexpr uint32_t kElevatedWaitMs = 90000;

// A program in the System32 folder under SystemRoot, e.g. C:\Windows\System32\shutdown.exe.
std::string systemProgram(const EnvPort& env, const std::string& file);

// Runs the program hidden and waits for it. Exit code 0 is success; otherwise
// the error is what it printed, trimmed, or when it printed nothing "exit status N"
// (or why it could not start).
[[nodiscard]] Result<void> runHidden(ProgramsPort& port, const std::string& program,
                                     const std::vector<std::string>& args);

// Runs the program through the elevation prompt and waits up to 90 seconds for
// it (leaving it running after that). A non-zero exit code is "Windows could not
// change the adapter (code N)": netsh is the only program started this way.
[[nodiscard]] Result<void> runElevated(ProgramsPort& port, const std::string& program,
                                       const std::string& parameters);

}  // namespace vsk
