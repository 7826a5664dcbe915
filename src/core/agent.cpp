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

Agent::Agent(ApiClient& api, StateStore& store, Clock& clock, Connection& conn, WakeQueue& wake,
             StatusSource& status, SystemPort& system, RunRemote runRemote)
    : api_(api),
      store_(store),
      clock_(clock),
      conn_(conn),
      wake_(wake),
      status_(status),
      system_(system),
      runRemote_(std::move(runRemote)) {}

std::string Agent::deviceName() {
  std::string name = trim(store_.getState().DeviceName);
  if (name.empty()) name = trim(system_.computerName());
  if (name.empty()) name = "Windows PC";
  return name;
}

Json Agent::statusPayload() {
  Json status = status_.ctlStatus();
  if (!status.is_object()) status = Json::object();
  Settings settings = store_.getState().Settings;
  status["power"] = status_.powerStatus();
  status["app"] = Json{
      {"version", kVersion}, {"remote", settings.AllowRemote}, {"autoUpdate", settings.AutoUpdate}};
  return status;
}

Result<void> Agent::heartbeat() {
  Json req{{"status", statusPayload()},
           {"caps", status_.caps()},
           {"name", deviceName()},
           {"os", status_.osName()},
           {"app_version", kVersion}};
  VSK_TRY(answer, api_.authCall("heartbeat.php", req));
  noteFast(answer);
  // The update offer goes to the updater once there is one.
  return {};
}

void Agent::noteFast(const Json& answer) {
  if (isTrue(answer, "fast")) {
    fastUntil_ = (clock_.now() + seconds(90)).time_since_epoch().count();
  }
}

bool Agent::fastNow() const {
  return clock_.now().time_since_epoch().count() < fastUntil_.load();
}

void Agent::pass() {
  State st = store_.getState();
  if (!st.Linked) {
    conn_.setConn("signed_out", "");
    wake_.waitKick(seconds(30));
    return;
  }
  const seconds wait = backoff(failures_);
  auto failed = [&](const Error& e) {
    conn_.setConn("offline", e.text);
    wake_.waitKick(wait);
    ++failures_;
  };

  if (!lastHeartbeat_ || clock_.now() - *lastHeartbeat_ > seconds(30)) {
    auto hb = heartbeat();
    if (!hb) {
      if (!hb.error().is(ErrorKind::unlinked)) failed(hb.error());
      return;
    }
    lastHeartbeat_ = clock_.now();
  }

  auto answer = api_.authCall("get_commands.php");
  if (!answer) {
    if (!answer.error().is(ErrorKind::unlinked)) failed(answer.error());
    return;
  }
  conn_.setConn(st.Settings.AllowRemote ? "connected" : "paused", "");
  noteFast(*answer);

  bool hadCommands = false;
  if (auto it = answer->find("commands"); it != answer->end() && it->is_array()) {
    for (const auto& cmd : *it) {
      hadCommands = true;
      runRemote_(cmd.is_object() ? cmd : Json::object());
      lastHeartbeat_.reset();  // the next pass sends the new status first
    }
  }
  if (!hadCommands) wake_.waitKick(fastNow() ? seconds(2) : seconds(5));
  failures_ = 0;
}

void Agent::agentLoop() {
  for (;;) pass();
}

}  // namespace vsk
