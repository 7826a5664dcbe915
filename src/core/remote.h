// Answering commands from the website through command_response.php.
#pragma once

#include "core/api.h"

namespace vsk {

// Sends one answer: up to three attempts, 2 seconds apart; the first success or
// an unlinked PC ends the attempts.
void sendAnswer(ApiClient& api, Clock& clock, const Json& answer);

// Answers a command that this build cannot run yet, with the current status.
void answerNotAvailable(ApiClient& api, Clock& clock, const Json& command, const Json& status);

}  // namespace vsk
