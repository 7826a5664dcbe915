// `voskari-server backup FILE`: a copy taken while a server is writing holds
// every change the server acknowledged before the copy began, opens as the
// server's own storage, and every way it can be refused is a clear error that
// leaves existing files alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "base/base64.h"
#include "server/storage/sqlite.h"
#include "server/tests/program.h"
#include "server/tests/scratch.h"
#include "server/tests/server_fixture.h"

namespace vsk::server::test {
namespace {

// Links a PC named `uid`, sends a heartbeat and queues a command for it: true
// when the server acknowledged all of it.
bool linkAndQueue(const std::string& site, const std::string& uid) {
  auto code = send(site, "POST", "/control/pair", R"({"account":"demo"})").json().value("code", "");
  auto link = callPc(site, "link_device.php", {{"device_uid", uid}, {"pair_code", code}});
  if (link.status != 200) return false;
  if (callPc(site, "heartbeat.php", {{"status", Json::object()}},
             link.json().value("access_token", ""))
          .status != 200)
    return false;
  auto queued = send(site, "POST", "/control/command",
                     dumpJSON(Json{{"device_id", link.json()["device_id"]}, {"command", "ping"}}));
  return queued.status == 200;
}

TEST(BackupTest, CopyTakenWhileTheServerWritesHoldsEveryAcknowledgedChange) {
  ScratchDir data, copies;
  Program server({"--dev", "--data", data.path()});
  auto site = server.address();
  ASSERT_FALSE(site.empty()) << server.errors();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(linkAndQueue(site, "before-" + std::to_string(i)));
  // Megabytes, so that the copy takes several steps while the server commits
  // between them.
  std::string update(2 << 20, '\0');
  for (size_t i = 0; i < update.size(); ++i) update[i] = static_cast<char>(i * 7919 >> 3);
  auto stored = send(site, "POST", "/control/file",
                     dumpJSON(Json{{"name", "Voskari-1.2.0.exe"}, {"base64", base64Enc(update)}}));
  ASSERT_EQ(stored.status, 200) << stored.body;

  // The server keeps linking PCs all through the copy.
  std::mutex mu;
  std::vector<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      auto uid = "during-" + std::to_string(i);
      if (linkAndQueue(site, uid)) {
        std::lock_guard lock(mu);
        acknowledged.push_back(uid);
      }
    }
  });
  // Wait until the writer is under way, so that the copy really races it.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mu);
      if (acknowledged.size() >= 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::string> want;
  for (int i = 0; i < 5; ++i) want.push_back("before-" + std::to_string(i));
  {
    std::lock_guard lock(mu);
    want.insert(want.end(), acknowledged.begin(), acknowledged.end());
  }
  auto file = copies / SqliteStorage::kFileName;
  Program backup({"--data", data.path(), "backup", file});
  int code = backup.exitCode(std::chrono::seconds(60));
  stop = true;
  writer.join();
  ASSERT_EQ(code, 0) << backup.errors();
  EXPECT_EQ(backup.output(),
            "backed up " + (data / SqliteStorage::kFileName) + " to " + file + "\n");
  EXPECT_FALSE(std::filesystem::exists(file + ".part"));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy holds password hashes";

  auto copy = SqliteStorage::open(copies.path());
  ASSERT_TRUE(copy) << copy.error().text;
  auto devices = (*copy)->devices();
  ASSERT_TRUE(devices) << devices.error().text;
  std::map<std::string, DeviceRecord> byUid;
  for (const auto& d : *devices) byUid[d.uid] = d;
  for (const auto& uid : want) {
    ASSERT_TRUE(byUid.count(uid)) << uid << " is missing from the copy";
    EXPECT_TRUE(byUid[uid].linked) << uid;
    EXPECT_EQ(byUid[uid].queued, 1) << uid;
  }
  auto kept = (*copy)->file("Voskari-1.2.0.exe");
  ASSERT_TRUE(kept && kept->has_value());
  EXPECT_TRUE(*(*kept)->bytes == update);
  EXPECT_EQ((*kept)->sha256, stored.json()["sha256"]);
  // The seeded accounts came along as well.
  auto demo = (*copy)->findAccount("demo@example.com");
  ASSERT_TRUE(demo);
  EXPECT_TRUE(demo->has_value());
}

TEST(BackupTest, RefusalsAreClearAndTouchNoExistingFile) {
  ScratchDir data, empty, out;
  {
    auto made = SqliteStorage::open(data.path());
    ASSERT_TRUE(made) << made.error().text;
  }
  const std::string taken = out / "taken.db", leftover = out / "cut.db";
  std::ofstream(taken) << "an older backup";
  std::ofstream(leftover + ".part") << "half a copy";

  struct Case {
    std::string name;
    std::vector<std::string> args;
    int wantCode;
    std::string wantSaid;
  };
  const std::vector<Case> cases = {
      {"an existing file", {"--data", data.path(), "backup", taken}, 1, "already exists"},
      {"a part file from a copy that was cut off",
       {"--data", data.path(), "backup", leftover},
       1,
       "cut.db.part already exists"},
      {"a folder that does not exist",
       {"--data", data.path(), "backup", out / "no/such/folder/x.db"},
       1,
       "cannot write"},
      {"a data folder without a database",
       {"--data", empty.path(), "backup", out / "x.db"},
       1,
       "there is no database at"},
      {"PostgreSQL",
       {"--database", "postgresql://ann:hunter2@db.example/voskari", "backup", out / "x.dump"},
       1,
       "pg_dump --format=custom --file="},
      {"no file", {"--data", data.path(), "backup"}, 2, "backup needs one FILE"},
      {"two files",
       {"--data", data.path(), "backup", out / "a", out / "b"},
       2,
       "backup needs one FILE"},
      {"memory", {"--dev", "backup", out / "x.db"}, 2, "backup needs --data"},
  };
  for (const auto& c : cases) {
    Program p(c.args);
    EXPECT_EQ(p.exitCode(), c.wantCode) << c.name << ": " << p.errors();
    EXPECT_NE(p.errors().find(c.wantSaid), std::string::npos) << c.name << ": " << p.errors();
    EXPECT_EQ(p.errors().find("hunter2"), std::string::npos) << c.name << ": " << p.errors();
  }
  // Nothing was written over, and no refused copy left a file behind.
  std::ifstream in(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an older backup");
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(out.path()))
    left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"taken.db", "cut.db.part"}));
}

}  // namespace
}  // namespace vsk::server::test
