/*
 * Starts a throwaway PostgreSQL server for the tests and creates databases in it. The constructor
 * runs initdb and then pg_ctl through run(), and at the first failure it puts the reason in
 * problem_ and leaves started_ false. newDatabase() connects over the socket in the scratch folder
 * and creates test_1, test_2 and so on. The destructor stops the server if it started and removes
 * the folder even after a failed setup.
 */
#include "server/tests/pg_cluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "server/storage/pg_db.h"

extern char** environ;

namespace vsk::server::test {
namespace {

// Runs a program with its output going to `log`; its exit code, or -1.
int run(std::vector<std::string> args, const std::string& log) {
  // The pointers lead into the strings of args, so args must not change until the program has been
  // spawned.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added, so stderr follows stdout into the log only
  // because stdout was redirected first.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // The "p" form searches PATH, which the bare name "runuser" needs.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `args` run as the cluster's owner.
std::vector<std::string> asOwner(std::vector<std::string> args) {
  if (geteuid() != 0) return args;
  args.insert(args.begin(), {"runuser", "-u", "nobody", "--"});
  return args;
}

}  // namespace

PgCluster& PgCluster::shared() {
  // It is built at the first call and destroyed at a normal exit. A program killed by a signal
  // skips the destructor and leaves the server and folder behind.
  static PgCluster cluster;
  return cluster;
}

PgCluster::PgCluster() {
  char pattern[] = "/tmp/vsk-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    problem_ = "cannot make a scratch folder";
    return;
  }
  dir_ = pattern;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    // mkdtemp makes the folder for its creator alone, so without the chown nobody could not write
    // in it.
    if (!nobody || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      problem_ = "cannot hand the scratch folder to the user nobody";
      return;
    }
  }
  const std::string bin = PG_BINDIR;
  const std::string log = dir_ + "/setup.log";
  if (!std::filesystem::exists(bin + "/initdb")) {
    problem_ = "PostgreSQL's initdb is not in " + bin + " (scripts/setup installs postgresql)";
    return;
  }
  // The log file is made by us first so that both users can write it.
  { std::ofstream(log) << ""; }
  chmod(log.c_str(), 0666);
  if (run(asOwner({bin + "/initdb", "-D", dir_ + "/data", "-U", "voskari", "--auth=trust", "-E",
                   "UTF8", "--no-locale", "--no-sync"}),
          log) != 0) {
    problem_ = "initdb failed:\n" + readAll(log);
    return;
  }
  // No TCP at all: the socket in the scratch folder is the only way in.
  std::string options = "-c listen_addresses='' -c unix_socket_directories='" + dir_ +
                        "' -c fsync=off -c full_page_writes=off";
  // With -w, pg_ctl returns once the server accepts connections or 60 seconds have passed, so
  // newDatabase() can connect straight away.
  if (run(asOwner({bin + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w", "-t",
                   "60", "-o", options, "start"}),
          log) != 0) {
    problem_ = "pg_ctl start failed:\n" + readAll(log) + readAll(dir_ + "/server.log");
    return;
  }
  started_ = true;
}

PgCluster::~PgCluster() {
  if (started_)
    run(asOwner({std::string(PG_BINDIR) + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w",
                 "stop"}),
        "/dev/null");
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string PgCluster::url(const std::string& database) const {
  // The socket folder as the host, percent-encoded.
  std::string host;
  // A folder /tmp/vsk-pg-ab becomes %2Ftmp%2Fvsk-pg-ab; a plain slash would not be read as part of
  // a host.
  for (char c : dir_) host += c == '/' ? std::string("%2F") : std::string(1, c);
  return "postgresql://voskari@/" + database + "?host=" + host;
}

std::string PgCluster::newDatabase() {
  if (!started_) return "";
  auto admin = PgConn::connect(url("postgres"));
  if (!admin) {
    problem_ = admin.error().text;
    return "";
  }
  // The name is this program's own counter, never outside input.
  std::string name = "test_" + std::to_string(++databases_);
  std::string sql = "CREATE DATABASE " + name;
  if (auto made = admin->script(sql.c_str()); !made) {
    problem_ = made.error().text;
    return "";
  }
  return url(name);
}

}  // namespace vsk::server::test
