// The built voskari-server program as other tests and scripts start it: its
// first line, its flags and their environment twins, what --dev adds, and
// refusing what it cannot run with.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "server/tests/program.h"
#include "server/tests/scratch.h"
#include "server/tests/server_fixture.h"

namespace vsk::server::test {
namespace {

// Judges the server from outside, as a process: by its first output line, its exit code, its error
// output and its answers over HTTP. A test that sends requests first takes the site from that
// first line, so nothing is sent before the server has named its address. Table tests start a new
// process for each case where the settings differ, and one for the whole table where only the
// request does. This helper gets a pair code from the control API and spends it on linking a PC,
// so it needs a server in dev mode; its caller reads expires_in from the reply.
Json linkWithCode(const std::string& site) {
  auto code = send(site, "POST", "/control/pair", R"({"account":"demo"})").json()["code"];
  return send(site, "POST", "/api/pc/link_device.php",
              dumpJSON(Json{{"device_uid", "u"}, {"pair_code", code}}))
      .json();
}

TEST(ProgramTest, FirstLineNamesTheAddressItServes) {
  Program p({"--dev"});
  auto line = p.firstLine();
  std::smatch m;
  // The match covers the whole line, so extra text around the address fails it. Group 1 leaves out
  // the last slash because the paths given to send() begin with one. The match results point into
  // `line`, which must therefore stay a variable that outlives them.
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(server: (http://127\.0\.0\.1:\d+)/)")))
      << line;
  auto r = send(m[1], "GET", "/control/devices");
  EXPECT_EQ(r.json(), (Json{{"ok", true}, {"devices", Json::array()}})) << r.body;
  // Zero here means that SIGTERM leads to an orderly end, not to death by the signal.
  EXPECT_EQ(p.stop(), 0) << p.errors();
}

TEST(ProgramTest, ListensWhereItIsTold) {
  // The whole of 127.0.0.0/8 is loopback on Linux.
  Program p({"--dev", "--listen", "127.0.0.2", "--port=0"});
  auto line = p.firstLine();
  // With port 0 the system picks a free port, so only the address is fixed here and the port may
  // be any digits.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(server: http://127\.0\.0\.2:\d+/)"))) << line;
}

TEST(ProgramTest, ControlApiAndSeededAccountsComeOnlyWithDev) {
  // Declared before the Program: locals are destroyed in reverse order, so the server gets its
  // SIGTERM before the folder object goes.
  ScratchDir data;
  Program p({"--data", data.path()});
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  EXPECT_EQ(refusal(send(site, "GET", "/control/devices")), "404 not_found");
  EXPECT_EQ(refusal(send(site, "POST", "/control/pair", R"({"account":"demo"})")), "404 not_found");
  EXPECT_EQ(refusal(send(site, "GET", "/")), "404 not_found");
  // The login route exists without --dev too, hence 403 and not 404. The same login and password
  // are accepted where --dev has seeded the demo account.
  auto login = send(site, "POST", "/api/pc/login.php",
                    R"({"login":"demo","password":"demo-password","device_uid":"u"})");
  EXPECT_EQ(refusal(login), "403 invalid_credentials");
  // The SQLite file is where --data says.
  EXPECT_TRUE(std::filesystem::exists(data / "voskari.db"));
}

TEST(ProgramTest, SettingsComeFromFlagsOrTheEnvironmentAndFlagsWin) {
  struct Case {
    std::string name;
    std::vector<std::string> args, env;
    int wantExpiresIn;
  };
  // Each case turns dev mode on, by flag or by environment, since linking uses /control/pair. The
  // lifetimes differ from the default of 3600, so an ignored setting shows. In the third case 60
  // must come back although the environment says 90.
  const Case cases[] = {
      {"flags", {"--dev", "--token-lifetime", "120"}, {}, 120},
      {"environment", {}, {"VOSKARI_DEV=1", "VOSKARI_TOKEN_LIFETIME=90"}, 90},
      {"flag over environment",
       {"--token-lifetime=60"},
       {"VOSKARI_DEV=1", "VOSKARI_TOKEN_LIFETIME=90"},
       60},
      {"default", {"--dev"}, {}, 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Program drops inherited VOSKARI_ settings before adding c.env, so the default case does not
    // depend on the shell that runs the tests.
    Program p(c.args, c.env);
    auto site = p.address();
    // A failed ASSERT leaves the whole test, so the cases after it do not run.
    ASSERT_FALSE(site.empty()) << p.errors();
    auto link = linkWithCode(site);
    EXPECT_EQ(link["expires_in"], c.wantExpiresIn) << link;
  }
}

TEST(ProgramTest, StorageFollowsDataAndDatabase) {
  ScratchDir data;
  struct Case {
    std::string name;
    std::vector<std::string> args, env;
    std::string wantStorage;  // in the log line "voskari-server: storage: …"
  };
  // A data folder switches dev mode from memory to SQLite. The two cases with a folder use the
  // same one, so the second opens the database file that the first left there.
  const Case cases[] = {
      {"dev alone keeps memory", {"--dev"}, {}, "memory"},
      {"dev with a data folder",
       {"--dev", "--data", data.path()},
       {},
       "sqlite " + (data / "voskari.db")},
      {"data from the environment",
       {},
       {"VOSKARI_DATA=" + data.path()},
       "sqlite " + (data / "voskari.db")},
      {"memory asked for", {"--dev", "--database", "memory"}, {}, "memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.args, c.env);
    ASSERT_FALSE(p.address().empty()) << p.errors();
    // The log is read once, without waiting, so the storage line has to be written before the
    // first line of standard output.
    EXPECT_NE(p.errors().find("storage: " + c.wantStorage), std::string::npos) << p.errors();
  }
}

TEST(ProgramTest, WhatCannotRunEndsWithAReason) {
  ScratchDir data;
  struct Case {
    std::string name;
    std::vector<std::string> args, env;
    // 2 for options and variables that are unknown or malformed, 1 for settings that can be read
    // but that the server refuses or cannot start with.
    int wantCode;
    std::string wantSaid;
  };
  // A bad value is reported under the name it was given by: --port for the flag, VOSKARI_PORT for
  // the variable. 70000 is a number but lies above 65535, the highest port. The paths are only
  // strings at this point; the file that blocks the data folder is made before the first run.
  const Case cases[] = {
      {"unknown flag", {"--bogus"}, {}, 2, "unknown option --bogus"},
      {"missing value", {"--port"}, {}, 2, "--port needs a value"},
      {"port not a number", {"--port", "http"}, {}, 2, "--port must be"},
      {"port too big", {"--port", "70000"}, {}, 2, "--port must be"},
      {"negative port", {"--port=-1"}, {}, 2, "--port must be"},
      {"zero lifetime", {"--token-lifetime", "0"}, {}, 2, "--token-lifetime must be"},
      {"no history kept", {"--history-rows", "0"}, {}, 2, "--history-rows must be"},
      {"history days not a number",
       {"--dev"},
       {"VOSKARI_HISTORY_DAYS=a week"},
       2,
       "VOSKARI_HISTORY_DAYS must be"},
      {"dev with a value", {"--dev=yes"}, {}, 2, "--dev takes no value"},
      {"bad environment", {"--dev"}, {"VOSKARI_PORT=eighty"}, 2, "VOSKARI_PORT must be"},
      {"memory without dev", {"--database", "memory"}, {}, 1, "for --dev only"},
      {"unknown database", {"--database", "mysql://u:secret@db/x"}, {}, 1, "postgresql:// URL"},
      {"address not an address", {"--dev", "--listen", "example.com"}, {}, 1, ""},
      {"beyond loopback without TLS",
       {"--dev", "--listen", "0.0.0.0"},
       {},
       1,
       "without TLS is refused"},
      {"a LAN address without TLS", {"--listen", "192.168.1.10"}, {}, 1, "without TLS is refused"},
      {"IPv6 everywhere without TLS", {"--listen", "::"}, {}, 1, "without TLS is refused"},
      {"data folder not a folder",
       {"--data", data / "file/below"},
       {},
       1,
       "cannot make the data folder"},
  };
  // A file where the data folder's parent should be.
  { std::ofstream(data / "file") << "x"; }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.args, c.env);
    // Waits for the program to end by itself. One that starts serving in spite of its settings
    // gives -1 after the limit and fails here. Waiting first also means that the error output read
    // below is complete.
    EXPECT_EQ(p.exitCode(), c.wantCode);
    EXPECT_NE(p.errors().find(c.wantSaid), std::string::npos) << p.errors();
    // A password in a database URL never reaches the log.
    EXPECT_EQ(p.errors().find("secret"), std::string::npos) << p.errors();
  }
}

TEST(ProgramTest, EveryAnswerCarriesTheSecurityHeaders) {
  Program p({"--dev"});
  auto site = p.address();
  ASSERT_FALSE(site.empty()) << p.errors();
  const std::string strict =
      "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
  struct Case {
    std::string method, path, wantCSP;
  };
  const Case cases[] = {
      {"POST", "/api/pc/login.php", strict},
      {"GET", "/api/pc/login.php", strict},  // refused: 405
      {"GET", "/nowhere", strict},           // the 404 of no route
      {"GET", "/files/none.exe", strict},
      {"GET", "/control/devices", strict},
      // The --dev control page alone runs its inline script.
      {"GET", "/",
       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
       "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
       "frame-ancestors 'none'"},
  };
  for (const auto& c : cases) {
    // The status is free as long as there is an answer (0 stands for none), because refusals must
    // carry the headers as well.
    auto r = send(site, c.method, c.path, "{}");
    EXPECT_NE(r.status, 0) << c.path;
    // Compares the whole policy text, so reordering its directives in the server fails this too.
    EXPECT_EQ(r.header("Content-Security-Policy"), c.wantCSP) << c.method << " " << c.path;
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY") << c.path;
    EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer") << c.path;
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.path;
  }
}

TEST(ProgramTest, HelpNamesEveryFlagAndItsEnvironmentTwin) {
  Program p({"--help"});
  EXPECT_EQ(p.exitCode(), 0);
  std::string all;
  // Each call takes the next line of output. An empty result ends the loop, and a blank line gives
  // the same result as the end of output, so the flags have to be listed before any blank line in
  // the help.
  for (auto line = p.firstLine(); !line.empty(); line = p.firstLine()) all += line + "\n";
  for (const char* word :
       {"--listen", "--port", "--data", "--database", "--token-lifetime", "--history-rows",
        "--history-days", "--dev", "VOSKARI_LISTEN", "VOSKARI_PORT", "VOSKARI_DATA",
        "VOSKARI_DATABASE", "VOSKARI_TOKEN_LIFETIME", "VOSKARI_HISTORY_ROWS",
        "VOSKARI_HISTORY_DAYS", "VOSKARI_DEV"})
    EXPECT_NE(all.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace vsk::server::test
