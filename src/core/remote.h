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

// Commands that only read and never cause a notification.
bool isQuietCommand(const std::string& command);

class RemoteRunner {
 public:
  RemoteRunner(ApiClient& api, StateStore& store, Dispatcher& dispatcher, Notices& notices,
               Clock& clock, std::function<Json()> statusPayload, Spawn spawn);
  void runRemote(const Json& command);

 private:
  ApiClient& api_;
  StateStore& store_;
  Dispatcher& dispatcher_;
  Notices& notices_;
  Clock& clock_;
  std::function<Json()> statusPayload_;
  Spawn spawn_;
};

}  // namespace vsk
