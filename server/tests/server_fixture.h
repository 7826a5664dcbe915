// A server in --dev started in-process on a system-chosen port for each test,
// on in-memory storage or on SQLite in a scratch folder, and the calls that
// tests make to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/server.h"
#include "server/storage/memory.h"
#include "server/storage/sqlite.h"
#include "server/tests/http_client.h"
#include "server/tests/scratch.h"

namespace vsk::server::test {

enum class StorageKind { memory, sqlite };

inline std::string storageName(const ::testing::TestParamInfo<StorageKind>& info) {
  return info.param == StorageKind::memory ? "Memory" : "Sqlite";
}

class ServerTest : public ::testing::TestWithParam<StorageKind> {
 protected:
  void SetUp() override {
    std::unique_ptr<Storage> storage;
    if (GetParam() == StorageKind::sqlite) {
      auto opened = SqliteStorage::open(scratch_.path());
      ASSERT_TRUE(opened) << opened.error().text;
      storage = std::move(*opened);
    } else {
      storage = std::make_unique<MemoryStorage>();
    }
    auto started = Server::start({.dev = true}, std::move(storage));
    ASSERT_TRUE(started) << started.error().text;
    server_ = std::move(*started);
    base = server_->baseURL();
  }

  // POST /api/pc/<endpoint>, with the access token as a Bearer header when given.
  Reply api(const std::string& endpoint, const Json& body, const std::string& token = "") {
    Headers h{{"Content-Type", "application/json"}};
    if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
    return send(base, "POST", "/api/pc/" + endpoint, dumpJSON(body), h);
  }
  Reply post(const std::string& path, const Json& body) {
    return send(base, "POST", path, dumpJSON(body), {{"Content-Type", "application/json"}});
  }
  Reply get(const std::string& path) { return send(base, "GET", path); }

  std::string pairCode(const std::string& account = "demo@example.com") {
    auto r = post("/control/pair", {{"account", account}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("code", "");
  }

  // Links a PC to the demo account with a fresh pairing code; the link answer.
  Json linkPc(const std::string& uid = "pc-uid-1", const std::string& name = "Office PC") {
    auto r = api("link_device.php", {{"device_uid", uid},
                                     {"name", name},
                                     {"os", "Windows 11 Pro 23H2"},
                                     {"app_version", "1.1.0"},
                                     {"pair_code", pairCode()}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  // The control API's entry for one PC.
  Json deviceEntry(int64_t id) {
    auto list = get("/control/devices").json();
    for (const auto& d : list["devices"]) {
      if (d["device_id"] == id) return d;
    }
    ADD_FAILURE() << "no device " << id;
    return nullptr;
  }

  std::string base;

 private:
  ScratchDir scratch_;
  std::unique_ptr<Server> server_;
};

// The refusal a reply carries, as "STATUS code", for compact expectations.
// Every refusal must also say in a sentence what went wrong.
inline std::string refusal(const Reply& r) {
  auto j = r.json();
  auto status = std::to_string(r.status);
  if (!j.is_object() || !j.contains("ok") || j["ok"] != false) return status + " (not a refusal)";
  auto message = memberString(j, "message");
  if (!message || message->empty()) return status + " (no message)";
  return status + " " + memberString(j, "error").value_or("(no error code)");
}

}  // namespace vsk::server::test
