// The agent loop: heartbeats with the status, polls for commands, back-off while
// the website cannot be reached, fast mode on request, and the connection status.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "core/api.h"
#include "core/status_source.h"
#include "core/wake.h"
#include "os/ports.h"

namespace vsk {

// The wait after `failures` failures in a row: 5 × failures + 5 seconds, at most 60.
std::chrono::seconds backoff(int failures);

// What Agent works with.
struct AgentDeps {
  ApiClient& api;
  StateStore& store;
  Clock& clock;
  Connection& conn;
  WakeQueue& wake;
  StatusSource& status;
  SystemPort& system;
  // Runs one command from the website (its answer included).
  std::function<void(const Json& command)> runRemote;
  // Gets each heartbeat answer's `update` member (null when it has none).
  std::function<void(const Json& update)> handleUpdateOffer = {};
};

class Agent {
 public:
  explicit Agent(AgentDeps deps);

  // The name the website shows: the stored name, else the host name, else "Windows PC".
  std::string deviceName();
  // The status snapshot with the pending power action and the app's own facts.
  Json statusPayload();
  [[nodiscard]] Result<void> heartbeat();

  // One pass of the loop, its wait included.
  void pass();
  [[noreturn]] void agentLoop();

  bool fastNow() const;

 private:
  void noteFast(const Json& answer);

  AgentDeps d_;

  std::optional<Instant> lastHeartbeat_;  // the loop's own
  int failures_ = 0;                      // the loop's own
  // The steady clock's count; written by any heartbeat, read by the loop.
  std::atomic<int64_t> fastUntil_{kNever.time_since_epoch().count()};
};

}  // namespace vsk
