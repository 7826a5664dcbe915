// Accounts and links: password login with tickets, pairing codes, linking a PC,
// its access and rotating refresh tokens, and the check every PC call passes.
#include "base/text.h"
#include "devsite/accounts.h"
#include "devsite/codes.h"
#include "devsite/site.h"

namespace vsk::devsite {
namespace {

constexpr size_t kTokenBytes = 32;
constexpr size_t kTicketBytes = 24;

std::string stringOr(const Json& req, std::string_view key, std::string fallback = "") {
  return memberString(req, key).value_or(std::move(fallback));
}

std::unexpected<Refusal> randomFailed() {
  return refuse(500, "server_error", "The website could not make a token. Try again.");
}

}  // namespace

Site::Site(Clock& clock, std::chrono::seconds tokenLifetime)
    : clock_(clock), tokenLifetime_(tokenLifetime) {}

Answer Site::login(const Json& req) {
  auto login = memberString(req, "login");
  auto password = memberString(req, "password");
  auto uid = stringOr(req, "device_uid");
  if (!login || !password) return badRequest("Send login and password.");
  if (uid.empty()) return badRequest("device_uid is missing.");

  const Account* a = findAccount(*login);
  if (!a || a->password != *password)
    return refuse(403, "invalid_credentials", "The e-mail, user name or password is wrong.");
  if (a->pairingOnly)
    return refuse(403, "use_pairing",
                  "This account links PCs with a pairing code. Sign in on the website, get a "
                  "code there and enter it here.");

  std::lock_guard lock(mu_);
  auto now = clock_.now();
  std::erase_if(tickets_, [&](const auto& t) { return now >= t.second.expires; });
  auto ticket = randomHex(kTicketBytes);
  if (!ticket) return randomFailed();
  tickets_[*ticket] = Grant{a->email, uid, now + kTicketLifetime};
  return Json{{"ticket", *ticket}, {"user", userOf(*a)}};
}

Answer Site::linkDevice(const Json& req) {
  auto uid = stringOr(req, "device_uid");
  if (uid.empty()) return badRequest("device_uid is missing.");
  auto code = normalPairCode(stringOr(req, "pair_code"));
  auto ticket = stringOr(req, "ticket");
  if (code.empty() && ticket.empty()) return badRequest("Send a pairing code or a login ticket.");

  std::lock_guard lock(mu_);
  auto now = clock_.now();
  // Codes and tickets are spent by their first use, whatever its outcome.
  if (!code.empty()) {
    auto it = pairCodes_.find(code);
    if (it == pairCodes_.end() || now >= it->second.expires) {
      if (it != pairCodes_.end()) pairCodes_.erase(it);
      return refuse(403, "invalid_code",
                    "That pairing code is not valid or has expired. Get a new code on the "
                    "website.");
    }
    auto account = it->second.account;
    pairCodes_.erase(it);
    return link(account, req);
  }
  auto it = tickets_.find(ticket);
  if (it == tickets_.end() || now >= it->second.expires || it->second.deviceUID != uid) {
    if (it != tickets_.end()) tickets_.erase(it);
    return refuse(403, "invalid_ticket", "The login has expired. Please log in again.");
  }
  auto account = it->second.account;
  tickets_.erase(it);
  return link(account, req);
}

Answer Site::link(const std::string& account, const Json& req) {
  const Account* a = findAccount(account);
  auto uid = stringOr(req, "device_uid");
  Device* d = nullptr;
  for (auto& [id, dev] : devices_) {
    if (dev.account == account && dev.uid == uid) d = &dev;
  }
  if (!d) {
    int64_t id = devices_.empty() ? 1 : devices_.rbegin()->first + 1;
    d = &devices_[id];
    d->id = id;
    d->account = account;
    d->uid = uid;
  }
  // Linking again starts the PC afresh: earlier tokens end, a revocation is lifted.
  dropTokens(d->id);
  d->linked = true;
  d->revoked = false;
  d->name = stringOr(req, "name");
  d->os = stringOr(req, "os");
  d->appVersion = stringOr(req, "app_version");

  auto tokens = issueTokens(*d);
  if (!tokens) return tokens;
  (*tokens)["user"] = userOf(*a);
  (*tokens)["device_id"] = d->id;
  return tokens;
}

Answer Site::refresh(const Json& req) {
  auto token = stringOr(req, "refresh_token");
  if (token.empty()) return badRequest("refresh_token is missing.");

  std::lock_guard lock(mu_);
  auto it = refresh_.find(token);
  if (it == refresh_.end()) return refuse(401, "invalid_token", "The refresh token is not valid.");
  auto& d = devices_.at(it->second);
  if (d.revoked || !d.linked)
    return refuse(401, "revoked", "This PC was unlinked from its account on the website.");
  refresh_.erase(it);
  // Access tokens given out earlier stay good until they expire; expired ones go.
  auto now = clock_.now();
  std::erase_if(access_,
                [&](const auto& t) { return t.second.device == d.id && now >= t.second.expires; });
  return issueTokens(d);
}

Answer Site::unlinkDevice(std::string_view token) {
  std::lock_guard lock(mu_);
  auto d = deviceForToken(token);
  if (!d) return std::unexpected(d.error());
  (*d)->linked = false;
  dropTokens((*d)->id);
  return Json::object();
}

Answer Site::signIn(const Json& req) {
  auto login = memberString(req, "login");
  auto password = memberString(req, "password");
  if (!login || !password) return badRequest("Send login and password.");
  const Account* a = findAccount(*login);
  if (!a || a->password != *password)
    return refuse(403, "invalid_credentials", "The e-mail, user name or password is wrong.");
  std::lock_guard lock(mu_);
  return Json{{"account", accountView(*a)}};
}

Answer Site::renameAccount(const Json& req) {
  const Account* a = findAccount(stringOr(req, "account"));
  if (!a) return refuse(404, "unknown_account", "No account has that e-mail or user name.");
  auto name = memberString(req, "name");
  if (!name || trim(*name).empty()) return badRequest("name must be a text that is not empty.");

  std::lock_guard lock(mu_);
  names_[a->email] = *name;
  return Json{{"account", accountView(*a)}};
}

std::string Site::nameOf(const Account& a) const {
  auto it = names_.find(a.email);
  return it == names_.end() ? a.name : it->second;
}

Json Site::userOf(const Account& a) const {
  return Json{{"name", nameOf(a)}, {"email", a.email}};
}

Json Site::accountView(const Account& a) const {
  return Json{{"email", a.email}, {"user_name", a.userName}, {"name", nameOf(a)}};
}

Answer Site::pairCode(const Json& req) {
  const Account* a = findAccount(stringOr(req, "account"));
  if (!a) return refuse(404, "unknown_account", "No account has that e-mail or user name.");

  std::lock_guard lock(mu_);
  auto code = uniquePairCode();
  if (!code) return randomFailed();
  pairCodes_[*code] = Grant{a->email, "", clock_.now() + kPairCodeLifetime};
  return Json{{"code", *code}, {"expires_in", std::chrono::seconds(kPairCodeLifetime).count()}};
}

std::optional<std::string> Site::uniquePairCode() {
  auto now = clock_.now();
  std::erase_if(pairCodes_, [&](const auto& c) { return now >= c.second.expires; });
  for (;;) {
    auto code = randomPairCode();
    if (!code) return std::nullopt;
    if (!pairCodes_.contains(*code)) return code;
  }
}

Answer Site::issueTokens(Device& d) {
  auto access = randomHex(kTokenBytes);
  auto refresh = randomHex(kTokenBytes);
  if (!access || !refresh) return randomFailed();
  auto lifetime = d.tokenLifetime.value_or(tokenLifetime_);
  access_[*access] = AccessToken{d.id, clock_.now() + lifetime};
  refresh_[*refresh] = d.id;
  return Json{
      {"access_token", *access}, {"refresh_token", *refresh}, {"expires_in", lifetime.count()}};
}

void Site::dropTokens(int64_t device) {
  std::erase_if(access_, [&](const auto& t) { return t.second.device == device; });
  std::erase_if(refresh_, [&](const auto& t) { return t.second == device; });
}

std::expected<Site::Device*, Refusal> Site::deviceForToken(std::string_view token) {
  if (token.empty()) return refuse(401, "invalid_token", "The request carries no device token.");
  auto it = access_.find(token);
  if (it == access_.end()) return refuse(401, "invalid_token", "The device token is not valid.");
  auto& d = devices_.at(it->second.device);
  if (d.revoked || !d.linked)
    return refuse(401, "revoked", "This PC was unlinked from its account on the website.");
  if (clock_.now() >= it->second.expires)
    return refuse(401, "token_expired", "The device token has expired.");
  return &d;
}

}  // namespace vsk::devsite
