/*
 * Posts JSON to the website and keeps the device's tokens usable. authCall takes a token from
 * accessToken, sends the request through call, and on an expired or invalid token refreshes once
 * and sends again. accessToken serves the decrypted token from memory while it is valid and
 * otherwise trades the refresh token for a new pair. A 401 that a refresh cannot cure ends in
 * unlinkedByServer, which clears the link.
 */
#include "core/api.h"

#include "base/text.h"
#include "version.h"

namespace vsk {
namespace {

bool is401(const Error& e) {
  return e.kind == ErrorKind::api && e.status == 401;
}

}  // namespace

ApiClient::ApiClient(ApiDeps deps) : d_(std::move(deps)) {}

Result<Json> ApiClient::call(std::string_view endpoint, const std::optional<Json>& request,
                             std::string_view token) {
  WebRequest req;
  req.url = d_.serviceBase + "/api/pc/" + std::string(endpoint);
  req.body = request ? dumpJSON(*request) : "{}";
  req.headers = {{"Content-Type", "application/json"},
                 {"User-Agent", kUserAgent},
                 {"X-App-Build", kBuildMarker}};
  if (!token.empty()) {
    req.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    req.headers.emplace_back("X-Device-Token", std::string(token));
  }
  auto answer = d_.web.post(req);
  if (!answer) return fail(kCannotReach);

  auto obj = parseJSON(answer->body);
  if (!obj || !obj->is_object()) {
    return fail(
        apiError("bad_response",
                 "Unexpected answer from the website (HTTP " + std::to_string(answer->status) + ")",
                 answer->status));
  }
  // Success needs the boolean true under "ok"; a missing member or the number 1 is a refusal. The
  // HTTP status does not decide, it only travels along in the error.
  if (auto ok = obj->find("ok"); ok != obj->end() && ok->is_boolean() && ok->get<bool>())
    return *obj;
  auto message = cutUtf8(memberString(*obj, "message").value_or(""), kMaxRefusalMessage);
  if (message.empty()) message = "The website refused the request";
  return fail(apiError(cutUtf8(memberString(*obj, "error").value_or(""), kMaxRefusalCode), message,
                       answer->status));
}

Result<std::string> ApiClient::accessToken(std::string_view rejected) {
  // Held through the refresh as well. If two calls are refused with token A, the first fetches B;
  // the second waits here, finds that B differs from its rejected A and returns B without another
  // refresh.
  std::lock_guard lock(tokenMu_);
  // Polls come every few seconds: the record is read in place, and the stored
  // token is decrypted only when it differs from the one decrypted last.
  bool linked = false, usable = false;
  std::string changedEnc;
  const Time now = d_.clock.now();
  d_.store.readState([&](const State& s) {
    linked = s.Linked;
    usable = linked && !s.AccessEnc.empty() && now < s.AccessExp;
    if (usable && s.AccessEnc != accessEnc_) changedEnc = s.AccessEnc;
  });
  if (!linked) return fail(errUnlinked());
  if (usable) {
    if (!changedEnc.empty()) {
      access_ = d_.store.unprotect(changedEnc);
      // A token that could not be decrypted is not remembered, so the next call tries again; this
      // one goes on to the refresh.
      accessEnc_ = access_.empty() ? "" : std::move(changedEnc);
    }
    // A token the website just refused is refreshed; one that another call got
    // in the meantime is used as it is, so that one expiry costs one refresh.
    if (!access_.empty() && access_ != rejected) return access_;
  }
  std::string refreshEnc;
  d_.store.readState([&](const State& s) { refreshEnc = s.RefreshEnc; });
  std::string refresh = d_.store.unprotect(refreshEnc);
  if (refresh.empty()) {
    d_.store.withState([](State& s) { StateStore::clearLink(s); });
    return fail(errUnlinked());
  }
  // Uses call and not authCall, which would come back here for a token while tokenMu_ is held.
  auto answer = call("refresh.php", Json{{"refresh_token", refresh}}, "");
  if (!answer) {
    // Only a 401 ends the link. After a network failure or another refusal the stored tokens stay
    // for the next attempt.
    if (is401(answer.error())) {
      unlinkedByServer(answer.error().code);
      return fail(errUnlinked());
    }
    return fail(answer.error());
  }
  std::string access = memberString(*answer, "access_token").value_or("");
  std::string next = memberString(*answer, "refresh_token").value_or("");
  int64_t lifetime = wholeNumber(*answer, "expires_in");
  d_.store.withState([&](State& s) {
    d_.store.setTokens(s, access, next, lifetime);
    // Set within the same change, so the copy in memory matches the stored text. If nothing was
    // stored, nothing is remembered and the next call refreshes again.
    accessEnc_ = s.AccessEnc.empty() ? "" : s.AccessEnc;
    access_ = accessEnc_.empty() ? "" : access;
  });
  return access;
}

Result<Json> ApiClient::authCall(std::string_view endpoint, const std::optional<Json>& request) {
  VSK_TRY(token, accessToken());
  auto answer = call(endpoint, request, token);
  if (answer || !is401(answer.error())) return answer;

  const std::string& code = answer.error().code;
  // Other codes mean that a new token would not help, so no refresh is tried.
  if (code != "token_expired" && code != "invalid_token") {
    unlinkedByServer(code);
    return fail(errUnlinked());
  }
  // Passing the refused token keeps accessToken from handing out the same one, even if its expiry
  // time has not come.
  VSK_TRY(fresh, accessToken(token));
  answer = call(endpoint, request, fresh);
  // A second 401 unlinks whatever its code, which limits a call to two sends.
  if (!answer && is401(answer.error())) {
    unlinkedByServer(answer.error().code);
    return fail(errUnlinked());
  }
  return answer;
}

void ApiClient::unlinkedByServer(std::string_view code) {
  const std::string message =
      code == "revoked" ? "This PC was unlinked from your account on the website."
                        : "Please log in again to keep controlling this PC from the website.";
  // The check and the clearing are one change, so that of several calls failing
  // at once only the first tells the user.
  bool wasLinked = false;
  d_.store.withState([&](State& s) {
    if (!s.Linked) return;
    wasLinked = true;
    StateStore::clearLink(s);
    d_.store.addLog(s, "website", "Signed out", false, message);
  });
  // The notice and the connection status follow after the store change has ended, and only for the
  // call that cleared the link.
  if (!wasLinked) return;
  d_.notices.notify(kAppName, message);
  d_.conn.setConn("signed_out", message);
}

}  // namespace vsk
