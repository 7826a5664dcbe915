// The log of requests as the program writes it: one line per request with
// what an owner needs to follow the traffic, and none of the secrets that
// requests carry in bodies, headers and query strings.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "server/tests/program.h"
#include "server/tests/server_fixture.h"

extern char** environ;

namespace vsk::server::test {
namespace {

std::vector<std::string> requestLines(const std::string& errors) {
  static const std::regex kLine(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z \S+ [A-Z]+ \S+ (\d{3}|-) \d+ \d+\.\d{3})");
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, kLine)) lines.push_back(line);
  return lines;
}

// "METHOD PATH STATUS" of a log line.
std::string what(const std::string& line) {
  std::istringstream in(line);
  std::string at, client, method, path, status;
  in >> at >> client >> method >> path >> status;
  return method + " " + path + " " + status;
}

TEST(RequestLogTest, OneLinePerRequestAndNoSecret) {
  Program p({"--dev"});
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  const std::string password = "demo-password", apiKey = "vsk_" + std::string(48, 'a');
  const Headers json{{"Content-Type", "application/json"}};

  std::vector<std::string> want;
  auto expect = [&](const Reply& r, const std::string& method, const std::string& path) {
    want.push_back(method + " " + path + " " + (r.status ? std::to_string(r.status) : "-"));
  };
  expect(send(site, "POST", "/control/session",
              dumpJSON(Json{{"login", "demo"}, {"password", password}}), json),
         "POST", "/control/session");
  expect(send(site, "POST", "/api/pc/login.php",
              dumpJSON(
                  Json{{"login", "demo"}, {"password", "wrong-" + password}, {"device_uid", "u"}}),
              json),
         "POST", "/api/pc/login.php");
  auto pair = send(site, "POST", "/control/pair", R"({"account":"demo"})", json);
  expect(pair, "POST", "/control/pair");
  std::string code = pair.json().value("code", "");
  auto link = send(site, "POST", "/api/pc/link_device.php",
                   dumpJSON(Json{{"device_uid", "u"}, {"pair_code", code}}), json);
  expect(link, "POST", "/api/pc/link_device.php");
  std::string token = link.json().value("access_token", "");
  std::string refresh = link.json().value("refresh_token", "");
  ASSERT_FALSE(token.empty()) << link.body;
  expect(send(site, "POST", "/api/pc/heartbeat.php", "{}", {{"Authorization", "Bearer " + token}}),
         "POST", "/api/pc/heartbeat.php");
  expect(send(site, "POST", "/api/pc/get_commands.php", "{}", {{"X-Device-Token", token}}), "POST",
         "/api/pc/get_commands.php");
  expect(
      send(site, "POST", "/api/pc/refresh.php", dumpJSON(Json{{"refresh_token", refresh}}), json),
      "POST", "/api/pc/refresh.php");
  // Query strings are where a careless client puts secrets.
  expect(send(site, "GET", "/control/responses?device_id=1&token=" + token + "&code=" + code),
         "GET", "/control/responses");
  expect(send(site, "GET", "/healthz?api_key=" + apiKey + "&password=" + password), "GET",
         "/healthz");
  // A line end in a path stays encoded: nobody forges a line of the log.
  expect(
      send(site, "GET", "/files/a%0A2026-01-01T00:00:00Z%201.2.3.4%20GET%20/x%20200%200%200.000"),
      "GET", "/files/a%0A2026-01-01T00:00:00Z%201.2.3.4%20GET%20/x%20200%200%200.000");
  // A call dropped without an answer still has its line.
  expect(
      send(site, "POST", "/control/fault", R"({"endpoint":"heartbeat.php","mode":"drop"})", json),
      "POST", "/control/fault");
  expect(send(site, "POST", "/api/pc/heartbeat.php", "{}", {{"Authorization", "Bearer " + token}}),
         "POST", "/api/pc/heartbeat.php");
  ASSERT_EQ(want.back(), "POST /api/pc/heartbeat.php -");

  // The lines are written together, a tenth of a second apart at most.
  auto errors = p.errors();
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       requestLines(errors).size() < want.size() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    errors = p.errors();
  }
  auto lines = requestLines(errors);
  std::vector<std::string> got;
  for (const auto& l : lines) got.push_back(what(l));
  EXPECT_EQ(got, want) << errors;
  for (const auto& l : lines) {
    std::istringstream in(l);
    std::string at, client;
    in >> at >> client;
    EXPECT_EQ(client, "127.0.0.1") << l;
  }
  for (const auto& secret : {password, apiKey, code, token, refresh})
    EXPECT_EQ(errors.find(secret), std::string::npos) << secret << " in\n" << errors;
}

// The program with its standard error on a pipe that nobody reads any more,
// as when the terminal or the log collector it was started under went away.
TEST(RequestLogTest, ServerOutlivesTheReaderOfItsLog) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::string program = SERVER_PROGRAM, dev = "--dev";
  char* argv[] = {program.data(), dev.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  std::string line;
  for (char c; read(out[0], &c, 1) == 1 && c != '\n';) line.push_back(c);
  close(err[0]);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(server: (http://[0-9.:]+)/)"))) << line;
  const std::string site = m[1];
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send(site, "GET", "/healthz").status, 200) << i;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the server ended";
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
}

}  // namespace
}  // namespace vsk::server::test
