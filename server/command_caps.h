// The commands an owner may send a PC, each with the capability the PC must
// report in its heartbeats for it: the website's side of the agent's command
// list. A command outside it is refused before it is queued.
#pragma once

#include <optional>
#include <string_view>

namespace vsk::server {

// The capability `command` needs; nullopt for no such command.
std::optional<std::string_view> capabilityFor(std::string_view command);

}  // namespace vsk::server
