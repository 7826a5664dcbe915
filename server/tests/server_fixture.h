// A devsite started in-process on a system-chosen port for each test, and the
// calls that tests make to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devsite/devsite.h"
#include "devsite/tests/http_client.h"

namespace vsk::devsite::test {

class DevsiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = Devsite::start({});
    ASSERT_TRUE(started) << started.error().text;
    devsite_ = std::move(*started);
    base = devsite_->baseURL();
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
  std::unique_ptr<Devsite> devsite_;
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

}  // namespace vsk::devsite::test
