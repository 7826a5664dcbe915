// The program killed with SIGKILL at random moments while PCs link, send
// heartbeats, fetch commands and answer them, and commands are queued: after
// each kill the storage opens again and holds every change whose caller was
// told it succeeded. A PC that never got its answer may or may not have made
// its change; only what was acknowledged is checked.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "server/storage/sqlite.h"
#include "server/tests/http_client.h"
#include "server/tests/program.h"
#include "server/tests/storage_backends.h"

namespace vsk::server::test {
namespace {

constexpr int kRounds = 4;

bool acknowledged(const Reply& r) {
  return r.status == 200 && r.json().is_object() && r.json().value("ok", false);
}

// What the PCs and the owner were told happened.
struct Pc {
  int64_t id = 0;
  std::string access;
  std::set<int64_t> queued;     // acknowledged queueing, not yet seen handed out
  std::set<int64_t> handedOut;  // acknowledged polls gave these
  std::set<int64_t> answered;   // acknowledged answers
  int64_t heartbeats = 0;       // heartbeats sent, answered or not
};

class CrashTest : public BackendTest {
 protected:
  // One step of the work, chosen by the RNG. Failures without an answer are
  // expected once the kill has landed.
  void step(const std::string& site, std::mt19937& rng) {
    int op = pcs_.empty() ? 0 : std::uniform_int_distribution<int>(0, 9)(rng);
    if (op == 0) return linkOne(site);
    auto& pc = pcs_[std::uniform_int_distribution<size_t>(0, pcs_.size() - 1)(rng)];
    if (op <= 3) {
      pc.heartbeats++;
      callPc(site, "heartbeat.php", {{"status", {{"n", pc.heartbeats}}}}, pc.access);
    } else if (op <= 5) {
      auto r = send(site, "POST", "/control/command",
                    dumpJSON(Json{{"device_id", pc.id}, {"command", "ping"}}));
      if (acknowledged(r)) pc.queued.insert(r.json()["id"].get<int64_t>());
    } else if (op <= 7) {
      auto r = callPc(site, "get_commands.php", Json::object(), pc.access);
      if (acknowledged(r))
        takeHandedOut(pc, r.json()["commands"]);
      else
        pc.queued.clear();  // handed out to a PC that never heard: no longer expected
    } else if (!pc.handedOut.empty()) {
      // Answers go for commands handed out and not yet answered.
      for (auto id : pc.handedOut) {
        if (pc.answered.contains(id)) continue;
        auto r = callPc(site, "command_response.php",
                        {{"id", id}, {"ok", true}, {"result", {{"pong", id}}}}, pc.access);
        if (acknowledged(r)) pc.answered.insert(id);
        break;
      }
    }
  }

  void linkOne(const std::string& site) {
    auto code = send(site, "POST", "/control/pair", R"({"account":"demo"})");
    if (!acknowledged(code)) return;
    secrets_.push_back(code.json()["code"]);
    // Every link is a new PC: linking one again would end tokens the test
    // holds, and a link cut off by the kill may or may not have happened.
    auto uid = "pc-" + std::to_string(++uids_);
    auto r = callPc(site, "link_device.php",
                    {{"device_uid", uid}, {"name", uid}, {"pair_code", code.json()["code"]}});
    if (!acknowledged(r)) return;
    Pc pc;
    pc.id = r.json()["device_id"];
    pc.access = r.json()["access_token"];
    secrets_.push_back(pc.access);
    secrets_.push_back(r.json()["refresh_token"]);
    pcs_.push_back(pc);
  }

  void takeHandedOut(Pc& pc, const Json& commands) {
    for (const auto& c : commands) {
      auto id = c["id"].get<int64_t>();
      // A command is handed out once.
      EXPECT_FALSE(pc.handedOut.contains(id)) << "command " << id << " handed out again";
      pc.handedOut.insert(id);
      pc.queued.erase(id);
    }
  }

  // After a restart: everything acknowledged is there.
  void checkKept(const std::string& site, int round) {
    auto devices = send(site, "GET", "/control/devices").json()["devices"];
    std::map<int64_t, Json> byId;
    for (const auto& d : devices) byId[d["device_id"]] = d;
    for (auto& pc : pcs_) {
      SCOPED_TRACE("round " + std::to_string(round) + ", device " + std::to_string(pc.id));
      ASSERT_TRUE(byId.contains(pc.id));
      EXPECT_TRUE(byId[pc.id]["linked"].get<bool>());
      // No heartbeat is counted that was not sent.
      EXPECT_LE(byId[pc.id]["heartbeats"].get<int64_t>(), pc.heartbeats);

      auto answers = send(site, "GET", "/control/responses?device_id=" + std::to_string(pc.id));
      std::set<int64_t> stored;
      auto responses = answers.json()["responses"];
      for (const auto& a : responses) stored.insert(a["id"].get<int64_t>());
      for (auto id : pc.answered)
        EXPECT_TRUE(stored.contains(id)) << "answer " << id << ": " << answers.body;

      // The token still works, and every queued command not yet handed out
      // comes now; none handed out before comes again.
      auto poll = callPc(site, "get_commands.php", Json::object(), pc.access);
      ASSERT_EQ(poll.status, 200) << poll.body;
      auto commands = poll.json()["commands"];
      std::set<int64_t> now;
      for (const auto& c : commands) now.insert(c["id"].get<int64_t>());
      for (auto id : pc.queued) EXPECT_TRUE(now.contains(id)) << "queued command " << id;
      takeHandedOut(pc, commands);
    }
  }

  std::vector<Pc> pcs_;
  std::vector<std::string> secrets_;
  int uids_ = 0;
};

bool sqliteIntact(const std::string& dir) {
  auto file = (std::filesystem::path(dir) / SqliteStorage::kFileName).string();
  sqlite3* db = nullptr;
  bool ok = false;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      ok = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return ok;
}

// The secrets found in any file under `dir`.
std::vector<std::string> secretsIn(const std::string& dir,
                                   const std::vector<std::string>& secrets) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto text = bytes.str();
    for (const auto& secret : secrets)
      if (text.find(secret) != std::string::npos)
        found.push_back(secret + " in " + e.path().string());
  }
  return found;
}

TEST_P(CrashTest, KillAtRandomMomentsLosesNothingAcknowledged) {
  auto place = newPlace();
  ASSERT_FALSE(place.empty());
  std::mt19937 rng(24);
  for (int round = 0; round < kRounds; ++round) {
    Program p(serverArgs(place));
    auto site = p.address();
    ASSERT_FALSE(site.empty()) << "round " << round << ": " << p.errors();
    if (round > 0) checkKept(site, round);
    if (HasFatalFailure()) return;

    // Work runs until the kill lands, somewhere in the middle of a call.
    auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(150, 600)(rng));
    std::thread killer([&p, delay] {
      std::this_thread::sleep_for(delay);
      p.killNow();
    });
    std::mt19937 work(rng());
    for (;;) {
      step(site, work);
      // The kill has landed once the site stops answering.
      if (send(site, "GET", "/control/connections").status == 0) break;
    }
    killer.join();
    if (GetParam() == Backend::sqlite) {
      EXPECT_TRUE(sqliteIntact(place)) << "round " << round;
    }
  }
  ASSERT_FALSE(pcs_.empty());

  Program last(serverArgs(place));
  auto site = last.address();
  ASSERT_FALSE(site.empty()) << last.errors();
  checkKept(site, kRounds);
  ASSERT_EQ(last.stop(), 0);

  // A copy of the files gives no token and no pairing code.
  EXPECT_EQ(secretsIn(filesOf(place), secrets_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Backends, CrashTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         backendName);

}  // namespace
}  // namespace vsk::server::test
