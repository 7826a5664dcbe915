/*
 * Keeps the website informed and fetches its commands, one pass after another. A pass sends a
 * heartbeat when the last one is over 30 seconds old, then polls and runs the commands it got in
 * order. Failures lengthen the wait before the next try, and either answer can switch on fast
 * polling.
 */
#include "core/agent.h"

#include "base/text.h"
#include "version.h"

namespace vsk {
namespace {

using namespace std::chrono;

bool isTrue(const Json& obj, std::string_view key) {
  return memberBool(obj, key).value_or(false);
}

}  // namespace

seconds backoff(int failures) {
  return std::min(seconds(5 * failures + 5), seconds(60));
}

Agent::Agent(AgentDeps deps) : d_(std::move(deps)) {}

std::string Agent::deviceName() {
  std::string name;
  d_.store.readState([&](const State& s) { name = trim(s.DeviceName); });
  if (name.empty()) name = trim(d_.system.computerName());
  if (name.empty()) name = "Windows PC";
  return name;
}

Json Agent::statusPayload() {
  Json status = d_.status.ctlStatus();
  // Assigning by key below needs an object; another JSON type would throw.
  if (!status.is_object()) status = Json::object();
  Settings settings;
  d_.store.readState([&](const State& s) { settings = s.Settings; });
  status["power"] = d_.status.powerStatus();
  status["app"] = Json{
      {"version", kVersion}, {"remote", settings.AllowRemote}, {"autoUpdate", settings.AutoUpdate}};
  return status;
}

Result<void> Agent::heartbeat() {
  Json req{{"status", statusPayload()},
           {"caps", d_.status.caps()},
           {"name", deviceName()},
           {"os", d_.status.osName()},
           {"app_version", kVersion}};
  VSK_TRY(answer, d_.api.authCall("heartbeat.php", req));
  noteFast(answer);
  if (d_.handleUpdateOffer) {
    d_.handleUpdateOffer(answer.is_object() && answer.contains("update") ? answer["update"]
                                                                         : Json());
  }
  return {};
}

// Each request starts the 90 seconds anew. An answer without it does not end fast mode, which
// simply runs out.
void Agent::noteFast(const Json& answer) {
  if (isTrue(answer, "fast")) {
    fastUntil_ = (d_.clock.steady() + seconds(90)).time_since_epoch().count();
  }
}

bool Agent::fastNow() const {
  return d_.clock.steady().time_since_epoch().count() < fastUntil_.load();
}

void Agent::pass() {
  bool linked = false, allowRemote = false;
  d_.store.readState([&](const State& s) {
    linked = s.Linked;
    allowRemote = s.Settings.AllowRemote;
  });
  if (!linked) {
    d_.conn.setConn("signed_out", "");
    d_.wake.waitKick(seconds(30));
    return;
  }
  // Taken before the count is raised: the first failure waits 5 seconds, the fourth 20, the
  // twelfth and later ones 60.
  const seconds wait = backoff(failures_);
  auto failed = [&](const Error& e) {
    d_.conn.setConn("offline", e.text);
    d_.wake.waitKick(wait);
    ++failures_;
  };

  if (!lastHeartbeat_ || d_.clock.steady() - *lastHeartbeat_ > seconds(30)) {
    auto hb = heartbeat();
    if (!hb) {
      // An unlinked error returns without a wait: the link is gone from the store by then, so the
      // next pass takes the signed-out branch and waits there.
      if (!hb.error().is(ErrorKind::unlinked)) failed(hb.error());
      return;
    }
    lastHeartbeat_ = d_.clock.steady();
  }

  auto answer = d_.api.authCall("get_commands.php");
  if (!answer) {
    if (!answer.error().is(ErrorKind::unlinked)) failed(answer.error());
    return;
  }
  d_.conn.setConn(allowRemote ? "connected" : "paused", "");
  noteFast(*answer);

  bool hadCommands = false;
  if (auto it = answer->find("commands"); it != answer->end() && it->is_array()) {
    for (const auto& cmd : *it) {
      hadCommands = true;
      d_.runRemote(cmd.is_object() ? cmd : Json::object());
      lastHeartbeat_.reset();  // the next pass sends the new status first
    }
  }
  // After commands there is no wait, so their effect reaches the website at once with the next
  // heartbeat.
  if (!hadCommands) d_.wake.waitKick(fastNow() ? seconds(2) : seconds(5));
  // Reached only when the poll worked too; a heartbeat that succeeds before a failing poll does
  // not shorten the back-off.
  failures_ = 0;
}

void Agent::agentLoop() {
  for (;;) pass();
}

}  // namespace vsk
