#include "commands/dispatcher.h"

#include "commands/catalogue.h"
#include "version.h"

namespace vsk {
bool isConfirmedPowerAction(std::string_view command) {
  return command.starts_with("power.") && command != "power.cancel" && command != "power.lock";
}

Result<Outcome> Dispatcher::execute(const std::string& source, const std::string& command,
                                    const Json& params) {
  const Json p = params.is_object() ? params : Json::object();
  const Command* c = findCommand(command);
  if (!c) return fail("this action is not allowed");
  if (!d_.caps.hasCap(capFor(command))) return fail("this PC does not support that control");
  if (source == kFromWebsite && isConfirmedPowerAction(command)) {
    State st = d_.store.getState();
    if (st.Settings.ConfirmPower) {
      std::string text = std::string(c->label) +
                         " was requested from the website (account: " + st.UserName +
                         ").\n\nAllow it now?";
      if (!d_.askUser(kAppName, text, std::chrono::seconds(60))) return fail(errDeclined());
    }
  }
  return c->run(d_, p);
}

}  // namespace vsk
