// The labels that name the commands in the activity log, notifications and
// dialogs, for code that needs only the words. The rows are the catalogue's
// (catalogue.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vsk {

const std::vector<std::pair<std::string_view, std::string_view>>& commandLabels();
// The command's label; nullopt for a name outside the catalogue.
std::optional<std::string> labelFor(std::string_view command);

}  // namespace vsk
