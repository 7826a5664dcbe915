// The built voskari-server (or another program of ours) as a process: one run
// with its standard output on a pipe, its error output in a file, and an
// environment of the test's choosing.
// The process gets SIGTERM when the object goes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vsk::server::test {

class Program {
 public:
  // `env`: "NAME=value" entries added to this process's environment, from which
  // every VOSKARI_ and VSK_ setting is dropped first.
  // `input`: what the program reads on standard input (none: it inherits this
  // process's).
  // `program`: the path of the program to run; none for voskari-server.
  explicit Program(std::vector<std::string> args, std::vector<std::string> env = {},
                   std::optional<std::string> input = std::nullopt, std::string program = "");
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The first line of output, without its newline; "" when none comes.
  std::string firstLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // "http://ADDR:PORT" from a first line "server: http://ADDR:PORT/" (or
  // https); "" otherwise.
  std::string address();
  // The exit code once the program has ended by itself; -1 when it has not
  // ended within the limit (it is then ended by the destructor).
  int exitCode(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Sends SIGTERM and gives the exit code.
  int stop();
  // Sends `sig` (SIGHUP, SIGTERM) and returns at once.
  void signal(int sig);
  // The rest of its standard output, once it has ended.
  std::string output();
  // Ends it at once with SIGKILL, as a crash or a power cut would, and reaps
  // it. Safe to call from another thread while requests are under way.
  void killNow();
  // What it wrote to standard error so far.
  std::string errors() const;

 private:
  int pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string errFile_;
  std::string inFile_;
};

}  // namespace vsk::server::test
