// The 33 commands that the website and the app may send, with the labels that
// name them in the activity log, notifications and dialogs.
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
