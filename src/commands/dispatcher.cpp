/*
 * The first check that fails ends the run, so the person is asked only about a command that is in
 * the catalogue and that this PC supports. The overload taking a name only looks up the row and
 * passes it on, null included, so both ways meet the same checks.
 */
#include "commands/dispatcher.h"

#include "commands/catalogue.h"
#include "version.h"

namespace vsk {

Result<Outcome> Dispatcher::execute(const std::string& source, const Command* c,
                                    const Json& params) {
  // Rows get an object even when the caller sent null or an array.
  const Json p = params.is_object() ? params : Json::object();
  if (!c) return fail("this action is not allowed");
  if (!d_.caps.hasCap(c->cap)) return fail("this PC does not support that control");
  if (source == kFromWebsite && c->confirmed) {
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

Result<Outcome> Dispatcher::execute(const std::string& source, std::string_view command,
                                    const Json& params) {
  return execute(source, findCommand(command), params);
}

}  // namespace vsk
