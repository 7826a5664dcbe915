// What a linked PC does on the website: heartbeats with its status, fetching
// its queued commands, and handing in their answers.
#include "devsite/site.h"

namespace vsk::devsite {

Answer Site::heartbeat(std::string_view token, const Json& req) {
  std::lock_guard lock(mu_);
  auto found = deviceForToken(token);
  if (!found) return std::unexpected(found.error());
  Device& d = **found;
  d.heartbeats++;
  d.lastHeartbeat = req;
  d.lastSeen = clock_.now();
  // The PC reports its own name, system and version with every heartbeat.
  for (auto [key, field] : {std::pair{"name", &d.name}, std::pair{"os", &d.os},
                            std::pair{"app_version", &d.appVersion}}) {
    if (auto v = memberString(req, key); v && !v->empty()) *field = *v;
  }
  return Json{{"fast", d.fast}, {"update", d.update}};
}

Answer Site::getCommands(std::string_view token) {
  std::lock_guard lock(mu_);
  auto found = deviceForToken(token);
  if (!found) return std::unexpected(found.error());
  Device& d = **found;
  d.lastSeen = clock_.now();
  Json commands = Json::array();
  for (auto& c : d.queue) commands.push_back(std::move(c));
  d.queue.clear();
  return Json{{"commands", std::move(commands)}, {"fast", d.fast}};
}

Answer Site::commandResponse(std::string_view token, const Json& req) {
  std::lock_guard lock(mu_);
  auto found = deviceForToken(token);
  if (!found) return std::unexpected(found.error());
  (*found)->responses.push_back(req);
  return Json::object();
}

}  // namespace vsk::devsite
