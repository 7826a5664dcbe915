// The agent's core assembled over fakes: state, website, clock and notices.
#pragma once

#include "core/agent.h"
#include "core/api.h"
#include "core/heartbeat_soon.h"
#include "core/link.h"
#include "unit/fake_web.h"
#include "unit/fakes.h"

namespace vsk::test {

// Members are built in the order they stand and each takes references to earlier ones, with the
// store and clock coming from StoreFixture. Moving one above something it uses would hand over an
// object not yet built.
struct CoreFixture : StoreFixture {
  test::RecordedNotices notices;
  Connection conn{clock, notices};
  WakeQueue wake{clock};
  FakeWeb web;
  ApiClient api{{web, store, clock, notices, conn, "https://site.test"}};
  test::PlainStatus status{"Windows 11 Pro"};
  FakeSystem system;
  std::vector<Json> ran;  // commands handed to the remote handling
  Agent agent{
      {api, store, clock, conn, wake, status, system, [this](const Json& c) { ran.push_back(c); }}};
  HeartbeatSoon heartbeatSoon{clock, [this] { (void)agent.heartbeat(); }, test::inlineTasks()};
  Linker linker{{api, store, clock, notices, conn, wake,
                 [] { return std::string("Windows 11 Pro"); }, test::inlineTasks()}};

  void link() {
    // The linked flag, name and tokens are set in one change, so no reader of the state finds a
    // linked agent without tokens.
    store.withState([&](State& s) {
      s.Linked = true;
      s.UserName = "Demo User";
      store.setTokens(s, "A1", "R1", 3600);
    });
  }
};

}  // namespace vsk::test
