// Start-up time: starts a program with its output on a pipe and times how long
// until it prints a line starting with a given text (or, with no text, until it
// ends), several times; prints the median in milliseconds. Stops the program
// it started once the line is seen.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Milliseconds to the line (or to the end), or a negative number on failure.
double once(char** argv, const std::string& line) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string out;
  char buf[512];
  bool seen = false;
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<size_t>(n));
    if (!line.empty() && out.find(line) != std::string::npos &&
        out.find('\n', out.find(line)) != std::string::npos) {
      seen = true;
      break;
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  close(fds[0]);
  if (!line.empty()) kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  if (!line.empty() && !seen) return -1;
  return std::chrono::duration<double, std::milli>(took).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: start_bench RUNS LINE|'' PROGRAM [ARGS...]\n");
    return 2;
  }
  const int runs = std::stoi(argv[1]);
  const std::string line = argv[2];
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    double ms = once(argv + 3, line);
    if (ms < 0) {
      std::fprintf(stderr, "start_bench: %s did not print '%s'\n", argv[3], line.c_str());
      return 1;
    }
    times.push_back(ms);
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  std::printf("%.1f\n", times[runs / 2]);
}
