#include "core/remote.h"

#include "commands/labels.h"
#include "commands/wording.h"

namespace vsk {

void sendAnswer(ApiClient& api, Clock& clock, const Json& answer) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto r = api.authCall("command_response.php", answer);
    if (r || r.error().is(ErrorKind::unlinked)) return;
    clock.sleepFor(std::chrono::seconds(2));
  }
}

bool isQuietCommand(const std::string& c) {
  return c == "status.refresh" || c == "wifi.scan" || c == "apps.list" || c == "battery.health";
}

RemoteRunner::RemoteRunner(ApiClient& api, StateStore& store, Dispatcher& dispatcher,
                           Notices& notices, Clock& clock, std::function<Json()> statusPayload,
                           Spawn spawn)
    : api_(api),
      store_(store),
      dispatcher_(dispatcher),
      notices_(notices),
      clock_(clock),
      statusPayload_(std::move(statusPayload)),
      spawn_(std::move(spawn)) {}

void RemoteRunner::runRemote(const Json& cmd) {
  const std::string command = memberString(cmd, "command").value_or("");
  Json params = cmd.is_object() && cmd.contains("params") && cmd["params"].is_object()
                    ? cmd["params"]
                    : Json::object();
  Json answer{{"id", wholeNumber(cmd, "id")}};
  const std::string action = labelFor(command).value_or(command);

  std::function<void()> followUp;
  std::string detail;
  if (store_.getState().Settings.AllowRemote) {
    auto outcome = dispatcher_.execute(kFromWebsite, command, params);
    if (outcome) {
      answer["ok"] = true;
      answer["result"] = outcome->result;
      followUp = outcome->followUp;
      detail = describe(command, params);
    } else {
      answer["ok"] = false;
      answer["error"] = detail = friendly(outcome.error());
    }
  } else {
    answer["ok"] = false;
    answer["error"] = detail = "Remote control is paused on this PC";
  }
  const bool ok = answer["ok"].get<bool>();
  store_.withState([&](State& s) { store_.addLog(s, "website", action, ok, detail); });

  if (store_.getState().Settings.Notify && !isQuietCommand(command)) {
    std::string title = ok ? "Done from the website" : "Website action not done";
    std::string text = ok ? action + describeSuffix(params) : action + " \u2014 " + detail;
    spawn_([this, title, text] { notices_.notify(title, text); });
  }
  if (command != "power.shutdown" && command != "power.restart" && command != "power.sleep" &&
      command != "power.hibernate") {
    clock_.sleepFor(std::chrono::milliseconds(250));  // lets the change show in the status
  }
  answer["status"] = statusPayload_();
  sendAnswer(api_, clock_, answer);
  if (followUp) spawn_(followUp);
}

}  // namespace vsk
