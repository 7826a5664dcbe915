#include "core/link.h"

#include "version.h"

namespace vsk {

Linker::Linker(ApiClient& api, StateStore& store, Clock& clock, Notices& notices, Connection& conn,
               WakeQueue& wake, std::function<std::string()> osName, Spawn spawn)
    : api_(api),
      store_(store),
      clock_(clock),
      notices_(notices),
      conn_(conn),
      wake_(wake),
      osName_(std::move(osName)),
      spawn_(std::move(spawn)) {}

Result<std::optional<Json>> Linker::doLogin(const std::string& login, const std::string& password) {
  Json req{{"login", login}, {"password", password}, {"device_uid", store_.getState().DeviceUID}};
  VSK_TRY(answer, api_.call("login.php", req, ""));
  std::optional<Json> user;
  if (auto it = answer.find("user"); it != answer.end() && it->is_object()) user = *it;
  {
    std::lock_guard lock(pendingMu_);
    pending_ = PendingLogin{memberString(answer, "ticket").value_or(""), user, clock_.now()};
  }
  return user;
}

Result<void> Linker::doLink(const std::string& code, const std::string& name) {
  Json req{{"device_uid", store_.getState().DeviceUID},
           {"name", name},
           {"os", osName_()},
           {"app_version", kVersion}};
  if (!code.empty()) {
    req["pair_code"] = code;
  } else {
    std::string ticket;
    {
      std::lock_guard lock(pendingMu_);
      ticket = std::exchange(pending_.ticket, "");
    }
    if (ticket.empty()) return fail("please log in again");
    req["ticket"] = ticket;
  }
  VSK_TRY(answer, api_.call("link_device.php", req, ""));

  Json user = answer.contains("user") ? answer["user"] : Json();
  store_.withState([&](State& s) {
    s.Linked = true;
    s.DeviceID = wholeNumber(answer, "device_id");
    s.LinkedAt = clock_.now();
    s.DeviceName = name;
    s.UserName = memberString(user, "name").value_or("");
    s.UserEmail = memberString(user, "email").value_or("");
  });
  store_.withState([&](State& s) {
    store_.setTokens(s, memberString(answer, "access_token").value_or(""),
                     memberString(answer, "refresh_token").value_or(""),
                     wholeNumber(answer, "expires_in"));
  });
  store_.withState(
      [&](State& s) { store_.addLog(s, "this PC", "Linked to " + s.UserName, true, ""); });
  conn_.setConn("connected", "");
  wake_.wake();
  spawn_([this] {
    notices_.notify("This PC is linked",
                    std::string("You can now control it from ") + kSiteName + "/voskari");
  });
  return {};
}

void Linker::doUnlink() {
  if (store_.getState().Linked) (void)api_.authCall("unlink_device.php");
  std::string former = store_.getState().UserName;
  store_.withState([](State& s) { StateStore::clearLink(s); });
  store_.withState([](State& s) {
    s.UserName.clear();
    s.UserEmail.clear();
  });
  store_.withState(
      [&](State& s) { store_.addLog(s, "this PC", "Logged out and unlinked", true, former); });
  conn_.setConn("signed_out", "");
  wake_.wake();
}

PendingLogin Linker::pendingLogin() const {
  std::lock_guard lock(pendingMu_);
  return pending_;
}

void Linker::cancelLogin() {
  std::lock_guard lock(pendingMu_);
  pending_.ticket.clear();
  pending_.user.reset();
}

}  // namespace vsk
