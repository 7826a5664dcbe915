// The owner accounts kept from the command line, on SQLite: what each command
// says and its exit code, and that the accounts it keeps are the ones the
// agent's login.php checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/tests/program.h"
#include "server/tests/scratch.h"
#include "server/tests/server_fixture.h"

namespace vsk::server::test {
namespace {

struct Invocation {
  std::vector<std::string> args;  // after --data DIR
  std::optional<std::string> input;
  int wantCode;
  // With regex_match an empty expression demands that nothing at all was printed.
  std::string wantOut;  // a regular expression for the whole output
  // Empty leaves the error output unchecked, since an empty string is found in any text.
  std::string wantErr;  // a part of the error output
};

TEST(AccountCommandsTest, EachCommandSaysWhatItDidAndEndsWithItsCode) {
  ScratchDir data;
  const std::vector<Invocation> table = {
      {{"user", "list"}, std::nullopt, 0, "", ""},
      {{"user", "add", "ann@example.com", "--name", "Ann Example"},
       "correct-horse\n",
       0,
       "added ann@example.com\n",
       ""},
      {{"user", "add", "ANN@example.com"}, "another-pass\n", 1, "", "exists already"},
      {{"user", "add", "not-an-address"}, "another-pass\n", 1, "", "is not an e-mail address"},
      {{"user", "add", "b c@example.com"}, "another-pass\n", 1, "", "no blanks"},
      {{"user", "add", "bob@example.com"}, "short\n", 1, "", "at least 8 characters"},
      {{"user", "add", "bob@example.com"}, "", 1, "", "no password given"},
      {{"user", "add", "bob@example.com", "--name", " "}, "bob-password\n", 1, "", "blank"},
      // A line end from Windows is not part of the password; the name
      // defaults to the e-mail's local part.
      {{"user", "add", "bob@example.com"}, "bob-password\r\n", 0, "added bob@example.com\n", ""},
      {{"user", "list"},
       std::nullopt,
       0,
       "ann@example.com\tAnn Example\nbob@example.com\tbob\n",
       ""},
      {{"user", "passwd", "zed@example.com"},
       "zed-password\n",
       1,
       "",
       "no account zed@example.com"},
      {{"user", "passwd", "ann@example.com"}, "tiny\n", 1, "", "at least 8 characters"},
      {{"user", "passwd", "ANN@example.com"},
       "new-password\n",
       0,
       "changed the password of ann@example.com\n",
       ""},
      {{"key", "add", "ann@example.com"}, std::nullopt, 0, "vsk_[0-9a-f]{48}\n", ""},
      {{"key", "add", "zed@example.com"}, std::nullopt, 1, "", "no account"},
      {{"user", "remove", "bob@example.com"},
       std::nullopt,
       0,
       "removed bob@example.com and its PCs\n",
       ""},
      {{"user", "remove", "bob@example.com"}, std::nullopt, 1, "", "no account bob@example.com"},
      {{"user", "list"}, std::nullopt, 0, "ann@example.com\tAnn Example\n", ""},
      {{"user"}, std::nullopt, 2, "", "not a command: user"},
      {{"user", "frob", "ann@example.com"}, std::nullopt, 2, "", "not a command"},
      {{"user", "add"}, std::nullopt, 2, "", "not a command"},
      {{"user", "passwd", "ann@example.com", "--name", "X"},
       std::nullopt,
       2,
       "",
       "--name is for user add only"},
      {{"--name", "X"}, std::nullopt, 2, "", "--name is for user add only"},
  };
  for (const auto& c : table) {
    std::vector<std::string> args = {"--data", data.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A new process for each row: what an earlier row did reaches this one through the data folder
    // alone.
    Program p(args, {}, c.input);
    std::string said;
    for (const auto& a : c.args) said += a + " ";
    EXPECT_EQ(p.exitCode(), c.wantCode) << said << p.errors();
    EXPECT_TRUE(std::regex_match(p.output(), std::regex(c.wantOut))) << said;
    EXPECT_NE(p.errors().find(c.wantErr), std::string::npos) << said << p.errors();
  }
}

TEST(AccountCommandsTest, ApiKeyIsShownOnceAndOnlyItsHashIsKept) {
  ScratchDir data;
  Program add({"--data", data.path(), "user", "add", "ann@example.com"}, {}, "correct-horse\n");
  ASSERT_EQ(add.exitCode(), 0) << add.errors();
  Program key({"--data", data.path(), "key", "add", "ann@example.com"});
  ASSERT_EQ(key.exitCode(), 0) << key.errors();
  std::string shown = key.output();
  ASSERT_TRUE(std::regex_match(shown, std::regex("vsk_[0-9a-f]{48}\n"))) << shown;
  // The expression above made sure of the line end; left on, it would become part of the text
  // searched for and a stored key could go unnoticed.
  shown.pop_back();
  // Neither the key nor the password is anywhere in the database's files.
  for (const auto& f : std::filesystem::directory_iterator(data.path())) {
    std::ifstream in(f.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Without the four characters vsk_ the search is for the 48 hex digits alone, so a key stored
    // without its prefix would be found too.
    EXPECT_EQ(bytes.str().find(shown.substr(4)), std::string::npos) << f.path();
    EXPECT_EQ(bytes.str().find("correct-horse"), std::string::npos) << f.path();
  }
}

TEST(AccountCommandsTest, CommandsNeedStorageThatOutlivesThem) {
  Program p({"--dev", "user", "list"});
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_NE(p.errors().find("need --data or --database"), std::string::npos) << p.errors();
}

// Gives "200" or the refusal as status and code, such as "403 invalid_credentials", so that a test
// compares one string. The device uid is fixed to pc-1, the one linked later.
std::string login(const std::string& site, const std::string& who, const std::string& password) {
  auto r = send(site, "POST", "/api/pc/login.php",
                dumpJSON(Json{{"login", who}, {"password", password}, {"device_uid", "pc-1"}}));
  return r.status == 200 ? "200" : refusal(r);
}

// One server runs through the whole test while other processes change the accounts in the same
// folder; each login after a change shows what the running server makes of it.
TEST(AccountCommandsTest, AgentLogsInWithAnAccountFromTheCommandLineUntilItIsRemoved) {
  ScratchDir data;
  Program server({"--data", data.path()});
  auto site = server.address();
  ASSERT_FALSE(site.empty()) << server.errors();
  // Without --dev there are no seeded accounts.
  EXPECT_EQ(login(site, "demo@example.com", "demo-password"), "403 invalid_credentials");

  Program add({"--data", data.path(), "user", "add", "ann@example.com"}, {}, "correct-horse\n");
  ASSERT_EQ(add.exitCode(), 0) << add.errors();
  // Blanks and capitals in the login do not matter; in the password one capital letter is enough
  // for a refusal.
  EXPECT_EQ(login(site, " Ann@Example.com ", "correct-horse"), "200");
  EXPECT_EQ(login(site, "ann@example.com", "correct-horsE"), "403 invalid_credentials");

  Program passwd({"--data", data.path(), "user", "passwd", "ann@example.com"}, {},
                 "battery-staple\n");
  ASSERT_EQ(passwd.exitCode(), 0) << passwd.errors();
  // Checked without any wait: a changed password must count from the very next login.
  EXPECT_EQ(login(site, "ann@example.com", "correct-horse"), "403 invalid_credentials");
  EXPECT_EQ(login(site, "ann@example.com", "battery-staple"), "200");

  // A PC of the account, polling: the server keeps its token check in memory.
  auto ticket = send(site, "POST", "/api/pc/login.php",
                     dumpJSON(Json{{"login", "ann@example.com"},
                                   {"password", "battery-staple"},
                                   {"device_uid", "pc-1"}}))
                    .json()
                    .value("ticket", "");
  // The uid must be the one the ticket was issued to. A missing member gives "", and the first
  // poll then fails the test.
  auto token = send(site, "POST", "/api/pc/link_device.php",
                    dumpJSON(Json{{"device_uid", "pc-1"}, {"ticket", ticket}}))
                   .json()
                   .value("access_token", "");
  auto poll = [&] {
    auto r = send(site, "POST", "/api/pc/get_commands.php", "{}",
                  {{"Authorization", "Bearer " + token}});
    return r.status == 200 ? "200" : refusal(r);
  };
  // Has to succeed before the removal, or the refusal awaited below would prove nothing.
  ASSERT_EQ(poll(), "200");

  Program remove({"--data", data.path(), "user", "remove", "ann@example.com"});
  ASSERT_EQ(remove.exitCode(), 0) << remove.errors();
  EXPECT_EQ(login(site, "ann@example.com", "battery-staple"), "403 invalid_credentials");
  // The running server learns of the removal made by another process within
  // its next look at the file (every second).
  std::string polled;
  // Ends at the first answer other than 200. The pauses add up to 100 times 100 ms, about ten
  // seconds, well above the one second between two looks at the file.
  for (int i = 0; i < 100 && (polled = poll()) == "200"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // invalid_token and not revoked: the PC's tokens went with the account, so the server no longer
  // knows this one.
  EXPECT_EQ(polled, "401 invalid_token");
}

}  // namespace
}  // namespace vsk::server::test
