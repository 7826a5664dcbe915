/*
 * Links this PC in one of two ways: doLogin trades a password for a ticket that a later doLink
 * spends, or doLink takes a pairing code and needs no login first. Linking and unlinking each
 * change the store in one step, then set the connection status and wake the agent loop. The
 * pending login has a lock of its own, which is not held during a call to the website.
 */
#include "core/link.h"

#include "base/ignore.h"
#include "version.h"

namespace vsk {

Linker::Linker(LinkerDeps deps) : d_(std::move(deps)) {}

Result<std::optional<Json>> Linker::doLogin(const std::string& login, const std::string& password) {
  Json req{{"login", login}, {"password", password}, {"device_uid", d_.store.getState().DeviceUID}};
  VSK_TRY(answer, d_.api.call("login.php", req, ""));
  std::optional<Json> user;
  if (auto it = answer.find("user"); it != answer.end() && it->is_object()) user = *it;
  {
    std::lock_guard lock(pendingMu_);
    // An answer without a ticket is kept as an empty one, which doLink later turns into "please
    // log in again".
    pending_ = PendingLogin{memberString(answer, "ticket").value_or(""), user, d_.clock.steady()};
    ++pendingGeneration_;
  }
  return user;
}

Result<void> Linker::doLink(const std::string& code, const std::string& name) {
  Json req{{"device_uid", d_.store.getState().DeviceUID},
           {"name", name},
           {"os", d_.osName()},
           {"app_version", kVersion}};
  if (!code.empty()) {
    req["pair_code"] = code;
  } else {
    std::string ticket;
    {
      std::lock_guard lock(pendingMu_);
      // Taken and emptied under one lock, so two approvals cannot send the same ticket. It is
      // spent even if the call below fails. The generation stays, since neither the user nor the
      // time changes.
      ticket = std::exchange(pending_.ticket, "");
    }
    if (ticket.empty()) return fail("please log in again");
    req["ticket"] = ticket;
  }
  VSK_TRY(answer, d_.api.call("link_device.php", req, ""));

  Json user = answer.contains("user") ? answer["user"] : Json();
  // One change: a heartbeat reading a link without its tokens would drop it.
  d_.store.withState([&](State& s) {
    s.Linked = true;
    s.DeviceID = wholeNumber(answer, "device_id");
    s.LinkedAt = d_.clock.now();
    s.DeviceName = name;
    s.UserName = memberString(user, "name").value_or("");
    s.UserEmail = memberString(user, "email").value_or("");
    d_.store.setTokens(s, memberString(answer, "access_token").value_or(""),
                       memberString(answer, "refresh_token").value_or(""),
                       wholeNumber(answer, "expires_in"));
    d_.store.addLog(s, "this PC", "Linked to " + s.UserName, true, "");
  });
  d_.conn.setConn("connected", "");
  d_.wake.wake();
  // The task uses this object after doLink may have returned, so the Linker must outlive it.
  d_.spawn([this] {
    d_.notices.notify("This PC is linked",
                      std::string("You can now control it from ") + kSiteName + "/voskari");
  });
  return {};
}

void Linker::doUnlink() {
  // The PC forgets the link whether or not the website heard of it.
  if (d_.store.getState().Linked) {
    // Must come before clearLink, because the call needs the stored access token.
    ignore(d_.api.authCall("unlink_device.php"), "telling the website of the unlinking");
  }
  // Read before the name is cleared, so that the log can still say whose link it was.
  std::string former = d_.store.getState().UserName;
  d_.store.withState([&](State& s) {
    StateStore::clearLink(s);
    s.UserName.clear();
    s.UserEmail.clear();
    d_.store.addLog(s, "this PC", "Logged out and unlinked", true, former);
  });
  d_.conn.setConn("signed_out", "");
  d_.wake.wake();
}

PendingLogin Linker::pendingLogin() const {
  std::lock_guard lock(pendingMu_);
  return pending_;
}

void Linker::cancelLogin() {
  std::lock_guard lock(pendingMu_);
  pending_.ticket.clear();
  pending_.user.reset();
  ++pendingGeneration_;
}

uint64_t Linker::pendingGeneration() const {
  std::lock_guard lock(pendingMu_);
  return pendingGeneration_;
}

}  // namespace vsk
