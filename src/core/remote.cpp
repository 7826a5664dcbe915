/*
 * Takes one website command from lookup to answer: it is executed or turned down, logged, perhaps
 * notified, and then answered. The answer grows in a single JSON object, with the status added
 * last so that it shows the command's effect.
 */
#include "core/remote.h"

#include "commands/catalogue.h"
#include "commands/wording.h"

namespace vsk {

void sendAnswer(ApiClient& api, Clock& clock, const Json& answer) {
  // The pause follows the last failure too, so three failed attempts hold the caller for 6 seconds
  // besides the calls themselves.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto r = api.authCall("command_response.php", answer);
    if (r || r.error().is(ErrorKind::unlinked)) return;
    clock.sleepFor(std::chrono::seconds(2));
  }
}

RemoteRunner::RemoteRunner(RemoteDeps deps) : d_(std::move(deps)) {}

void RemoteRunner::runRemote(const Json& cmd) {
  const std::string command = memberString(cmd, "command").value_or("");
  Json params = cmd.is_object() && cmd.contains("params") && cmd["params"].is_object()
                    ? cmd["params"]
                    : Json::object();
  Json answer{{"id", wholeNumber(cmd, "id")}};
  // An unknown command has no row but still goes to the dispatcher; its raw name then serves as
  // the label in the log.
  const Command* row = findCommand(command);
  const Command& facts = row ? *row : unknownCommand();
  const std::string action = row ? std::string(row->label) : command;

  std::function<void()> followUp;
  std::string detail;
  if (d_.store.getState().Settings.AllowRemote) {
    auto outcome = d_.dispatcher.execute(kFromWebsite, row, params);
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
  d_.store.withState([&](State& s) { d_.store.addLog(s, "website", action, ok, detail); });

  // The settings are read afresh, so a command that changed Notify is judged by its new value.
  if (d_.store.getState().Settings.Notify && !facts.quiet) {
    std::string title = ok ? "Done from the website" : "Website action not done";
    std::string text = ok ? action + describeSuffix(params) : action + " \u2014 " + detail;
    d_.spawn([this, title, text] { d_.notices.notify(title, text); });
  }
  if (facts.settles) {
    d_.clock.sleepFor(std::chrono::milliseconds(250));  // lets the change show in the status
  }
  answer["status"] = d_.statusPayload();
  sendAnswer(d_.api, d_.clock, answer);
  // Started only once sendAnswer has finished, delivered or not, so that the follow-up cannot get
  // ahead of the answer.
  if (followUp) d_.spawn(followUp);
}

}  // namespace vsk
