#include "commands/labels.h"

#include "commands/catalogue.h"

namespace vsk {

// The labels live in the catalogue's rows, so that a command cannot have a label
// without something to run, nor the other way round.
const std::vector<std::pair<std::string_view, std::string_view>>& commandLabels() {
  static const auto labels = [] {
    std::vector<std::pair<std::string_view, std::string_view>> all;
    for (const Command& c : catalogue()) all.emplace_back(c.name, c.label);
    return all;
  }();
  return labels;
}

std::optional<std::string> labelFor(std::string_view command) {
  const Command* c = findCommand(command);
  if (!c) return std::nullopt;
  return std::string(c->label);
}

}  // namespace vsk
