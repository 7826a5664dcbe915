// Starting the system's programs: hidden, with their output collected (shutdown),
// and through the elevation prompt (netsh). One method per way of starting; what
// an exit code or an output means is decided by controls/programs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

// At most this much of a hidden program's output is kept; the rest is read and
// dropped, so that a chatty program never blocks on a full pipe.
inline constexpr size_t kMaxProgramOutput = 64 * 1024;

// What running a hidden program came to.
struct HiddenRun {
  bool started = false;     // CreateProcessW succeeded
  uint32_t startError = 0;  // GetLastError when it did not
  uint32_t exitCode = 0;    // GetExitCodeProcess after the program ended
  std::string output;       // standard output and error together, as UTF-8
};

// A program started through the elevation prompt. Destroying it closes its
// process handle; the program itself goes on.
class ElevatedProcess {
 public:
  enum class Wait { ended, timedOut, failed };
  virtual ~ElevatedProcess() = default;
  // WaitForSingleObject(process, milliseconds).
  [[nodiscard]] virtual Wait wait(uint32_t milliseconds) = 0;
  // GetExitCodeProcess; false when it cannot be read.
  [[nodiscard]] virtual bool exitCode(uint32_t& code) = 0;
};

class ProgramsPort {
 public:
  virtual ~ProgramsPort() = default;
  // CreateProcessW with the window hidden (STARTF_USESHOWWINDOW, SW_HIDE) and
  // CREATE_NO_WINDOW, standard output and error into one pipe read while the
  // program runs; waits until it ends. Each argument is quoted for the program's
  // own parser.
  virtual HiddenRun runHidden(const std::string& program, const std::vector<std::string>& args) = 0;
  // ShellExecuteExW with the verb "runas", SEE_MASK_NOCLOSEPROCESS, SW_HIDE and the
  // parameter line as given. 0 and the process, or GetLastError's code (1223: the
  // prompt was declined or closed).
  [[nodiscard]] virtual uint32_t startElevated(const std::string& program,
                                               const std::string& parameters,
                                               std::unique_ptr<ElevatedProcess>& out) = 0;
};

}  // namespace vsk
