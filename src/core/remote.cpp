#include "core/remote.h"

namespace vsk {

void sendAnswer(ApiClient& api, Clock& clock, const Json& answer) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) clock.sleepFor(std::chrono::seconds(2));
    auto r = api.authCall("command_response.php", answer);
    if (r || r.error().is(ErrorKind::unlinked)) return;
  }
}

void answerNotAvailable(ApiClient& api, Clock& clock, const Json& command, const Json& status) {
  sendAnswer(api, clock,
             Json{{"id", wholeNumber(command, "id")},
                  {"ok", false},
                  {"error", "This command is not available yet"},
                  {"status", status}});
}

}  // namespace vsk
