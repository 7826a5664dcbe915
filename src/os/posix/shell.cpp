/*
 * Starts programs with posix_spawn and hands each back as a Process whose wait() collects the
 * child. startProcess and shellExec share spawn(), which passes on the parent's environment and
 * gives null when the start fails. shellExec waits for xdg-open itself, and its result tells only
 * whether that program could be started.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/posix/posix.h"

extern char** environ;

namespace vsk {
namespace {

class PosixChild final : public Process {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  void wait() override {
    int status = 0;
    // Only an interrupting signal repeats the wait; any other error ends it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  pid_t pid_;
};

std::unique_ptr<Process> spawn(const std::string& path, const std::vector<std::string>& args) {
  // The pointers borrow from path and args, which outlive the call; a null entry ends the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return nullptr;
  return std::make_unique<PosixChild>(pid);
}

}  // namespace

std::unique_ptr<Process> PosixShell::startProcess(const std::string& path,
                                                  const std::vector<std::string>& args) {
  return spawn(path, args);
}

ShellResult PosixShell::shellExec(const std::string&, const std::string& target, const std::string&,
                                  int) {
  // xdg-open is the desktop's "open with the default program"; the target is one
  // argument and never passes through a shell.
  auto child = spawn("/usr/bin/xdg-open", {target});
  if (!child) return {false, -1};
  child->wait();
  return {true, 0};
}

}  // namespace vsk
