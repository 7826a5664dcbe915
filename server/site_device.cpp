// What a linked PC does on the website: heartbeats with its status, fetching
// its queued commands, and handing in their answers.
#include "server/site.h"

namespace vsk::server {

// Serves a linked PC's calls: each one passes checkToken, which turns the access token into a
// device, and then works on the storage under that device. Heartbeats bring the status in,
// getCommands gives queued commands out, and commandResponse stores an answer and wakes the
// threads in awaitAnswer. The count they watch is guarded by answeredMu_.
Answer Site::heartbeat(std::string_view token, Json req) {
  auto check = checkToken(token);
  if (!check) return std::unexpected(check.error());
  // The PC reports its own name, system and version with every heartbeat.
  auto name = memberString(req, "name").value_or("");
  auto os = memberString(req, "os").value_or("");
  auto version = memberString(req, "app_version").value_or("");
  // `req` is moved away here, so the name, system and version have to be read from it before.
  HeartbeatRecord h{check->device,   std::move(req), clock_.now(),
                    std::move(name), std::move(os),  std::move(version)};
  VSK_STORED_CHECK(storage_.saveHeartbeat(std::move(h)));
  return Json{{"fast", check->fast}, {"update", check->update}};
}

Answer Site::getCommands(std::string_view token) {
  auto check = checkToken(token);
  if (!check) return std::unexpected(check.error());
  VSK_STORED(queue, storage_.takeCommands(check->device, clock_.now()));
  VSK_STORED_CHECK(storage_.touch(check->device, clock_.now()));
  Json commands = Json::array();
  for (auto& c : queue)
    commands.push_back(Json{{"id", c.id}, {"command", c.command}, {"params", std::move(c.params)}});
  return Json{{"commands", std::move(commands)}, {"fast", check->fast}};
}

Answer Site::commandResponse(std::string_view token, const Json& req) {
  auto check = checkToken(token);
  if (!check) return std::unexpected(check.error());
  VSK_STORED_CHECK(storage_.addAnswer(check->device, req, clock_.now()));
  {
    std::lock_guard lock(answeredMu_);
    // Raised after the answer is stored, so that a woken waiter finds it there.
    ++answerCount_;
  }
  answered_.notify_all();
  return Json::object();
}

bool Site::answersFromMemory(std::string_view token, bool poll) {
  auto hash = token.empty() ? std::nullopt : secretHash(token);
  return hash && storage_.answersFromMemory(*hash, poll);
}

uint64_t Site::answersSoFar() {
  std::lock_guard lock(answeredMu_);
  return answerCount_;
}

uint64_t Site::awaitAnswer(uint64_t seen, std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(answeredMu_);
  // A caller that is already behind does not wait: with `seen` 4 and the count at 6, it gets 6 at
  // once. After a timeout the count comes back unchanged.
  answered_.wait_until(lock, until, [&] { return answerCount_ != seen; });
  return answerCount_;
}

}  // namespace vsk::server
