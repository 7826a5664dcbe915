// The built voskari-devsite program as other tests and scripts start it: its
// first line, its flags, and refusing flags it does not know.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "devsite/tests/devsite_fixture.h"

extern char** environ;

namespace vsk::devsite::test {
namespace {

using namespace std::chrono_literals;

// One run of the program with its standard output on a pipe. The process is
// ended when the object goes.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    args.insert(args.begin(), DEVSITE_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The first line of output, without its newline; "" when none comes.
  std::string firstLine(std::chrono::milliseconds limit = 10s) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1 || c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }

  // The exit code once the program has ended by itself; -1 when it has not
  // ended within the limit (it is then ended by the destructor).
  int exitCode(std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      poll(nullptr, 0, 20);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
};

TEST(ProgramTest, FirstLineNamesTheAddressItServes) {
  Program p({});
  auto line = p.firstLine();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(devsite: (http://127\.0\.0\.1:\d+)/)")))
      << line;
  auto r = send(m[1], "GET", "/control/devices");
  EXPECT_EQ(r.json(), (Json{{"ok", true}, {"devices", Json::array()}})) << r.body;
}

TEST(ProgramTest, TokenLifetimeFlagSetsExpiresIn) {
  Program p({"--token-lifetime", "120"});
  std::smatch m;
  auto line = p.firstLine();
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(devsite: (http://127\.0\.0\.1:\d+)/)")));
  std::string site = m[1];
  auto code = send(site, "POST", "/control/pair", R"({"account":"demo"})").json()["code"];
  auto link = send(site, "POST", "/api/pc/link_device.php",
                   dumpJSON(Json{{"device_uid", "u"}, {"pair_code", code}}));
  EXPECT_EQ(link.json()["expires_in"], 120) << link.body;
}

TEST(ProgramTest, UnknownOrBadFlagsEndWithUsage) {
  const std::vector<std::string> cases[] = {
      {"--bogus"},   {"--port"}, {"--port", "http"}, {"--port", "70000"}, {"--token-lifetime", "0"},
      {"--port=-1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    Program p(args);
    EXPECT_EQ(p.exitCode(), 2);
  }
}

}  // namespace
}  // namespace vsk::devsite::test
