/*
 * Runs a program as a child process and lets a test read its output, signal it and wait for its
 * end. The constructor sends stdout into a pipe and stderr into a scratch file, and feeds any
 * input from a second file. firstLine() and output() read the same pipe, so what one has taken the
 * other no longer sees. exited_ records that the child was reaped; after that pid_ must not be
 * signalled, since the system may reuse the number.
 */
#include "server/tests/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

namespace vsk::server::test {

Program::Program(std::vector<std::string> args, std::vector<std::string> env,
                 std::optional<std::string> input, std::string program) {
  args.insert(args.begin(), program.empty() ? std::string(SERVER_PROGRAM) : program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The test's entries first: where a name comes twice, the first one counts.
  std::vector<std::string> envStore = env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    // Settings from the shell that runs the tests are dropped here, while those the test itself
    // passed are already in envStore and stay.
    if (entry.starts_with("VOSKARI_") || entry.starts_with("VSK_")) continue;
    envStore.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  char errName[] = "/tmp/vsk-server-err-XXXXXX";
  int errFd = mkstemp(errName);
  if (errFd >= 0) {
    errFile_ = errName;
    close(errFd);
  }
  if (input) {
    char inName[] = "/tmp/vsk-server-in-XXXXXX";
    int inFd = mkstemp(inName);
    if (inFd < 0) return;
    inFile_ = inName;
    bool written = write(inFd, input->data(), input->size()) == static_cast<ssize_t>(input->size());
    close(inFd);
    if (!written) return;
  }
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                   errFile_.empty() ? "/dev/null" : errFile_.c_str(), O_WRONLY, 0);
  if (!inFile_.empty())
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inFile_.c_str(), O_RDONLY, 0);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or output() would never see the end of the pipe after
  // the child has gone.
  close(fds[1]);
  out_ = fds[0];
}

Program::~Program() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (!errFile_.empty()) unlink(errFile_.c_str());
  if (!inFile_.empty()) unlink(inFile_.c_str());
}

std::string Program::firstLine(std::chrono::milliseconds limit) {
  std::string line;
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    // Reading one byte at a time leaves everything after the newline in the pipe for output().
    if (read(out_, &c, 1) != 1 || c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

std::string Program::address() {
  std::smatch m;
  auto line = firstLine();
  if (!std::regex_match(line, m, std::regex(R"(server: (https?://[0-9.]+:\d+)/)"))) return "";
  return m[1];
}

int Program::exitCode(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    poll(nullptr, 0, 20);
  }
  // A timeout gives -1, as does a child ended by a signal; only the second sets exited_.
  return -1;
}

int Program::stop() {
  if (pid_ > 0 && !exited_) kill(pid_, SIGTERM);
  return exitCode();
}

void Program::signal(int sig) {
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

std::string Program::output() {
  if (!exited_) exitCode();
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

void Program::killNow() {
  if (pid_ <= 0 || exited_) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Without this the destructor would signal and wait for a child already reaped.
  exited_ = true;
}

std::string Program::errors() const {
  std::ifstream in(errFile_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vsk::server::test
