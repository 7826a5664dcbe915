// Accounts and links: password login with tickets, pairing codes, linking a PC,
// its access and rotating refresh tokens, and the check every PC call passes.
#include <iostream>

#include "base/text.h"
#include "server/codes.h"
#include "server/passwords.h"
#include "server/site.h"

namespace vsk::server {
namespace {

// Turns a password or a pairing code into a link, and a link into the tokens that later calls
// carry. login makes a ticket and pairCodeFor a code; both are stored as grants, which linkDevice
// takes out again before it calls link. link and refresh get their tokens from newTokens, and
// checkToken guards the calls that carry an access token. Tickets, codes and tokens go out in
// plain form, while the storage is given their hashes, so whatever a caller sends is hashed before
// it is looked up.
constexpr size_t kTokenBytes = 32;
constexpr size_t kTicketBytes = 24;

std::string stringOr(const Json& req, std::string_view key, std::string fallback = "") {
  return memberString(req, key).value_or(std::move(fallback));
}

std::unexpected<Refusal> randomFailed() {
  return refuse(500, "server_error", "The website could not make a token. Try again.");
}

}  // namespace

std::unexpected<Refusal> storageFailed(const Error& e) {
  // The cause names a table or the database, never a value of the request.
  std::cerr << "voskari-server: storage: " << e.text << std::endl;
  return refuse(500, "server_error", "The website could not reach its data. Try again.");
}

// The fields are picked by hand, here and in accountView, so that a member of AccountRecord such
// as passwordHash does not reach an answer by itself.
Json userOf(const AccountRecord& a) {
  return Json{{"name", a.name}, {"email", a.email}};
}

Json accountView(const AccountRecord& a) {
  return Json{{"email", a.email}, {"user_name", a.userName}, {"name", a.name}};
}

// The clock and the storage are kept as references, so both must outlive the site.
Site::Site(Clock& clock, std::chrono::seconds tokenLifetime, Storage& storage)
    : clock_(clock), tokenLifetime_(tokenLifetime), storage_(storage) {}

std::expected<AccountRecord, Refusal> Site::passwordAccount(const Json& req) {
  auto login = memberString(req, "login");
  auto password = memberString(req, "password");
  if (!login || !password) return badRequest("Send login and password.");
  VSK_STORED(a, storage_.findAccount(*login));
  // An unknown login and a wrong password get the same refusal, so its text does not tell whether
  // the account exists.
  if (!a || !passwordMatches(a->passwordHash, *password))
    return refuse(403, "invalid_credentials", "The e-mail, user name or password is wrong.");
  return *a;
}

std::string Site::loginKeyFor(std::string_view login) {
  auto a = storage_.findAccount(login);
  // The two prefixes keep the counts apart: account 7 is counted as "account 7", and a login typed
  // as 7 that names no account falls under "login".
  if (a && *a) return "account " + std::to_string((*a)->id);
  return "login " + loginKey(login);
}

std::expected<AccountRecord, Refusal> Site::accountNamed(const Json& req) {
  VSK_STORED(a, storage_.findAccount(stringOr(req, "account")));
  if (!a) return refuse(404, "unknown_account", "No account has that e-mail or user name.");
  return *a;
}

Answer Site::login(const Json& req) {
  if (!memberString(req, "login") || !memberString(req, "password"))
    return badRequest("Send login and password.");
  // Checked before the password, so that an incomplete request is refused without an account being
  // looked up.
  auto uid = stringOr(req, "device_uid");
  if (uid.empty()) return badRequest("device_uid is missing.");
  auto a = passwordAccount(req);
  if (!a) return std::unexpected(a.error());
  // Asked after the password check, so that just a caller who knows the password learns how this
  // account links its PCs.
  if (a->pairingOnly)
    return refuse(403, "use_pairing",
                  "This account links PCs with a pairing code. Sign in on the website, get a "
                  "code there and enter it here.");

  auto now = clock_.now();
  // Old grants are cleared out when a new one is made, here and in pairCodeFor. linkDevice checks
  // the expiry itself and does not depend on this.
  VSK_STORED_CHECK(storage_.dropExpiredGrants(now));
  auto ticket = randomHex(kTicketBytes);
  if (!ticket) return randomFailed();
  auto hash = secretHash(*ticket);
  if (!hash) return randomFailed();
  // The grant is tied to this device_uid, and linkDevice refuses it for another one. A ticket made
  // at 12:00:00 is refused from 12:05:00 on.
  VSK_STORED(added,
             storage_.addGrant(GrantKind::ticket, *hash, {a->id, uid, now + kTicketLifetime}));
  if (!added) return randomFailed();  // 192 random bits met an earlier ticket
  return Json{{"ticket", *ticket}, {"user", userOf(*a)}};
}

Answer Site::linkDevice(const Json& req) {
  auto uid = stringOr(req, "device_uid");
  if (uid.empty()) return badRequest("device_uid is missing.");
  // Brought to its normal form before hashing, since a code spelled differently would give another
  // hash and not be found.
  auto code = normalPairCode(stringOr(req, "pair_code"));
  auto ticket = stringOr(req, "ticket");
  if (code.empty() && ticket.empty()) return badRequest("Send a pairing code or a login ticket.");

  auto now = clock_.now();
  // Codes and tickets are spent by their first use, whatever its outcome.
  auto kind = code.empty() ? GrantKind::ticket : GrantKind::pairCode;
  // When both are sent, the pairing code counts and the ticket is left untouched.
  auto hash = secretHash(code.empty() ? ticket : code);
  if (!hash) return randomFailed();
  VSK_STORED(grant, storage_.takeGrant(kind, *hash));
  if (kind == GrantKind::pairCode) {
    // pairCodeFor knows the account but not which PC will use the code, so there is no device to
    // compare here as there is for a ticket.
    if (!grant || now >= grant->expires)
      return refuse(403, "invalid_code",
                    "That pairing code is not valid or has expired. Get a new code on the "
                    "website.");
  } else if (!grant || now >= grant->expires || grant->deviceUID != uid) {
    return refuse(403, "invalid_ticket", "The login has expired. Please log in again.");
  }
  return link(grant->account, req);
}

Answer Site::link(int64_t account, const Json& req) {
  // The account is read afresh because it may have gone since the grant was made.
  VSK_STORED(a, storage_.account(account));
  if (!a) return refuse(403, "invalid_code", "The account of this link is gone.");
  LinkRecord l{account, stringOr(req, "device_uid"), stringOr(req, "name"), stringOr(req, "os"),
               stringOr(req, "app_version")};
  VSK_STORED(before, storage_.findDevice(account, l.deviceUID));
  // A PC that was linked before keeps the token lifetime set for it; a new one gets nullopt and
  // with it the site's own.
  auto issued = newTokens(before ? before->tokenLifetime : std::nullopt);
  if (!issued) return std::unexpected(issued.error());
  // Linking again starts the PC afresh: earlier tokens end, a revocation is lifted.
  VSK_STORED(id, storage_.link(l, issued->hashes));
  // The answer already holds the plain tokens from newTokens. It is given out after storage_.link
  // has succeeded, so a failed link hands out none.
  issued->answer["user"] = userOf(*a);
  issued->answer["device_id"] = id;
  return issued->answer;
}

Answer Site::refresh(const Json& req) {
  auto token = stringOr(req, "refresh_token");
  if (token.empty()) return badRequest("refresh_token is missing.");
  auto hash = secretHash(token);
  if (!hash) return randomFailed();

  // The owner is looked up first because the device's state and its token lifetime are needed
  // before new tokens can be made.
  VSK_STORED(owner, storage_.refreshOwner(*hash));
  if (!owner) return refuse(401, "invalid_token", "The refresh token is not valid.");
  VSK_STORED(d, storage_.device(*owner));
  if (!d || d->revoked || !d->linked)
    return refuse(401, "revoked", "This PC was unlinked from its account on the website.");
  auto issued = newTokens(d->tokenLifetime);
  if (!issued) return std::unexpected(issued.error());
  // Access tokens given out earlier stay good until they expire; expired ones go.
  VSK_STORED(rotated, storage_.rotate(*hash, issued->hashes, clock_.now()));
  // The token was known to refreshOwner a moment ago, but another call may have used it in
  // between. The tokens made above are then dropped without being given out.
  if (!rotated) return refuse(401, "invalid_token", "The refresh token is not valid.");
  return issued->answer;
}

Answer Site::unlinkDevice(std::string_view token) {
  auto check = checkToken(token);
  if (!check) return std::unexpected(check.error());
  // As checkToken comes first, a PC whose access token has expired must refresh it before it can
  // unlink.
  VSK_STORED_CHECK(storage_.unlink(check->device));
  return Json::object();
}

Answer Site::signIn(const Json& req) {
  auto a = passwordAccount(req);
  if (!a) return std::unexpected(a.error());
  return Json{{"account", accountView(*a)}};
}

Answer Site::renameAccount(const Json& req) {
  auto a = accountNamed(req);
  if (!a) return std::unexpected(a.error());
  auto name = memberString(req, "name");
  // The trimmed text serves this check alone: the name is stored as it was sent, outer spaces
  // included.
  if (!name || trim(*name).empty()) return badRequest("name must be a text that is not empty.");
  VSK_STORED(renamed, storage_.renameAccount(a->id, *name));
  if (!renamed) return refuse(404, "unknown_account", "No account has that e-mail or user name.");
  // The record was read before the rename, so the new name is put in by hand for the answer.
  a->name = *name;
  return Json{{"account", accountView(*a)}};
}

Answer Site::pairCode(const Json& req) {
  auto a = accountNamed(req);
  if (!a) return std::unexpected(a.error());
  return pairCodeFor(a->id);
}

Answer Site::pairCodeFor(int64_t account) {
  auto now = clock_.now();
  VSK_STORED_CHECK(storage_.dropExpiredGrants(now));
  // A code that is in use already is drawn again.
  for (;;) {
    auto code = randomPairCode();
    if (!code) return randomFailed();
    auto hash = secretHash(*code);
    if (!hash) return randomFailed();
    VSK_STORED(added, storage_.addGrant(GrantKind::pairCode, *hash,
                                        {account, "", now + kPairCodeLifetime}));
    // False means the code is taken, and the loop draws another. Failures of the storage or of the
    // random source return from inside the loop, so it does not spin on an error. For 10 minutes,
    // expires_in is 600.
    if (added)
      return Json{{"code", *code}, {"expires_in", std::chrono::seconds(kPairCodeLifetime).count()}};
  }
}

std::expected<Site::Issued, Refusal> Site::newTokens(std::optional<int64_t> deviceLifetime) {
  auto access = randomHex(kTokenBytes);
  auto refresh = randomHex(kTokenBytes);
  if (!access || !refresh) return randomFailed();
  auto accessHash = secretHash(*access);
  auto refreshHash = secretHash(*refresh);
  if (!accessHash || !refreshHash) return randomFailed();
  // The optional is tested, not the number, so a lifetime of 0 holds: the token then expires at
  // the moment it is made, and checkToken refuses it at once.
  auto lifetime = deviceLifetime ? std::chrono::seconds(*deviceLifetime) : tokenLifetime_;
  // Nothing is stored yet. The caller has to hand the hashes to storage_.link or storage_.rotate
  // before it gives out the answer, or the PC would hold tokens the storage does not know.
  return Issued{TokenPair{*accessHash, clock_.now() + lifetime, *refreshHash},
                Json{{"access_token", *access},
                     {"refresh_token", *refresh},
                     {"expires_in", lifetime.count()}}};
}

// The order of the checks decides what the PC is told: a token that is both revoked and expired is
// reported as revoked, so the PC is not sent off to refresh a link that is gone.
std::expected<TokenCheck, Refusal> Site::checkToken(std::string_view token) {
  if (token.empty()) return refuse(401, "invalid_token", "The request carries no device token.");
  auto hash = secretHash(token);
  if (!hash) return randomFailed();
  VSK_STORED(check, storage_.checkAccess(*hash));
  if (!check) return refuse(401, "invalid_token", "The device token is not valid.");
  if (check->revoked || !check->linked)
    return refuse(401, "revoked", "This PC was unlinked from its account on the website.");
  // The moment of expiry is already too late: a token that expires at 12:00:00 is refused at
  // exactly 12:00:00.
  if (clock_.now() >= check->expires)
    return refuse(401, "token_expired", "The device token has expired.");
  return *check;
}

}  // namespace vsk::server
