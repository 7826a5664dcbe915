// Commands from the website: run through the dispatcher unless remote control
// is paused, logged, notified, and answered with a fresh status.
#pragma once

#include <functional>

#include "base/tasks.h"
#include "commands/dispatcher.h"
#include "core/api.h"

namespace vsk {

// Sends one answer: up to three attempts, 2 seconds after each failure; the
// first success or an unlinked PC ends the attempts.
void sendAnswer(ApiClient& api, Clock& clock, const Json& answer);

// What RemoteRunner works with.
struct RemoteDeps {
  ApiClient& api;
  StateStore& store;
  Dispatcher& dispatcher;
  Notices& notices;
  Clock& clock;
  std::function<Json()> statusPayload;  // the status that goes with each answer
  Spawn spawn;
};

class RemoteRunner {
 public:
  explicit RemoteRunner(RemoteDeps deps);
  void runRemote(const Json& command);

 private:
  RemoteDeps d_;
};

}  // namespace vsk
