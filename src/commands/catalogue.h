// The commands that the website and the app may send, one row each: the name,
// the label people see, and the function that reads and checks the parameters,
// calls the control and words the result. Not the checks that every command
// shares (catalogue, capability, confirmation): those are the dispatcher's.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"

namespace vsk {

// The capability a command needs is not a column here: capFor's rules cover
// several commands at once, and give an answer for names outside the catalogue.
struct Command {
  std::string_view name;
  // Names the command in the activity log, notifications and the confirmation dialog.
  std::string_view label;
  // A parameter error or a command's own refusal comes back before the control runs.
  Result<Outcome> (*run)(const DispatcherDeps& deps, const Json& params);
};

std::span<const Command> catalogue();
// nullptr for a name outside the catalogue.
const Command* findCommand(std::string_view name);

// The Settings pages that open.settings knows: page → "ms-settings:" suffix.
const std::string* settingsPage(const std::string& page);

}  // namespace vsk
