#include "core/heartbeat_soon.h"

#include <gtest/gtest.h>

#include <deque>

#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;

// Tasks wait here until the test runs them, as detached threads would wait
// for the scheduler.
struct HeldTasks {
  std::deque<std::function<void()>> queue;
  Spawn spawn() {
    return [this](std::function<void()> task) { queue.push_back(std::move(task)); };
  }
  void runAll() {
    while (!queue.empty()) {
      auto task = std::move(queue.front());
      queue.pop_front();
      task();
    }
  }
};

struct HeartbeatSoonTest : ::testing::Test {
  test::FakeClock clock;
  HeldTasks tasks;
  int sent = 0;
  std::function<void()> duringHeartbeat = [] {};
  HeartbeatSoon soon{clock,
                     [this] {
                       ++sent;
                       duringHeartbeat();
                     },
                     tasks.spawn()};
};

TEST_F(HeartbeatSoonTest, ABurstBeforeTheHeartbeatStartsCostsOne) {
  for (int i = 0; i < 3000; ++i) soon.ask();
  EXPECT_EQ(tasks.queue.size(), 1u);
  tasks.runAll();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(clock.slept(), (std::vector<nanoseconds>{seconds(1)}));

  soon.ask();  // a later change gets a heartbeat of its own
  tasks.runAll();
  EXPECT_EQ(sent, 2);
}

TEST_F(HeartbeatSoonTest, ChangesWhileOneIsUnderWayGetOneMore) {
  int changes = 0;
  duringHeartbeat = [&] {
    if (changes++ > 0) return;
    for (int i = 0; i < 10; ++i) soon.ask();
  };
  soon.ask();
  tasks.runAll();
  EXPECT_EQ(sent, 2);  // the status sent first predates the changes
  EXPECT_EQ(clock.slept(), (std::vector<nanoseconds>{seconds(1), seconds(1)}));
  EXPECT_TRUE(tasks.queue.empty());
}

}  // namespace
}  // namespace vsk
