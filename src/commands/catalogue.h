// The commands that the website and the app may send, one row each holding every
// fact of the command: its name, the label people see, the capability it needs,
// how it is confirmed, notified, logged and answered, and the function that reads
// and checks the parameters, calls the area and words the result. Not the checks
// that every command shares (catalogue, capability, confirmation): those are the
// dispatcher's, reading the row.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"

namespace vsk {

struct Command {
  std::string_view name;
  // Names the command in the activity log, notifications and the confirmation dialog.
  std::string_view label;
  // The name the capability probe gives the kind of control the command needs.
  std::string_view cap;
  // A power action that the person confirms first: asked at the PC when it comes
  // from the website, and confirmed on the page.
  bool confirmed = false;
  // Only reads: a run from the website brings no notification.
  bool quiet = false;
  // The answer waits a moment so that the change shows in the status sent with it;
  // not for a PC about to go down, whose answer must leave first.
  bool settles = true;
  // A successful run from this PC goes into the activity log (failures always do).
  bool loggedLocally = true;
  // A parameter error or a command's own refusal comes back before the area runs.
  Result<Outcome> (*run)(const DispatcherDeps& deps, const Json& params) = nullptr;
};

std::span<const Command> catalogue();
// nullptr for a name outside the catalogue.
const Command* findCommand(std::string_view name);
// The facts of a command from the website that is not in the catalogue: it is
// refused, notified and answered like any other.
const Command& unknownCommand();

// The capability a command needs; "power" for a name outside the catalogue.
std::string capFor(std::string_view command);

// The Settings pages that open.settings knows: page → "ms-settings:" suffix.
const std::string* settingsPage(const std::string& page);

}  // namespace vsk
