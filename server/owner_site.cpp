/*
 * Turns an owner's requests into storage reads and writes, and shapes the records into JSON.
 * Sign-in and sign-up both end in startSession, which stores a hash of the session token; later
 * requests are matched by hashing what they carry. Calls on one PC go through ownDevice first, and
 * deviceJson builds the view that the owner sees and that queue checks for being online and for
 * capabilities. A queued command is read back through command, which can hold its thread until an
 * answer comes or the time runs out. The handler threads share waiting_, so it is atomic.
 */
#include "server/owner_site.h"

#include <algorithm>

#include "base/hex.h"
#include "base/text.h"
#include "server/account_rules.h"
#include "server/api_keys.h"
#include "server/codes.h"
#include "server/command_caps.h"
#include "server/crypto.h"
#include "server/passwords.h"

namespace vsk::server {
namespace {

constexpr size_t kSessionBytes = 32;
// Requests waiting for answers at once; beyond them a wait answers at once
// with the state as it is, and the caller asks again.
constexpr int kMaxWaiting = 16;
// How often a waiting request looks at the storage for an answer that another
// server process received.
constexpr auto kWaitBeat = std::chrono::seconds(1);
constexpr int64_t kMaxHistoryPage = 200;
constexpr size_t kMaxLabel = 100;
constexpr size_t kMaxVersion = 64;
constexpr size_t kMaxNotes = 2000;

std::unexpected<Refusal> randomFailed() {
  return refuse(500, "server_error", "The website could not make a token. Try again.");
}

std::unexpected<Refusal> unknownDevice() {
  return refuse(404, "unknown_device", "You have no PC with that id.");
}

std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// A zero time means that the event has not happened, and goes out as null rather than as a date.
Json timeJson(Time t) {
  return isZero(t) ? Json(nullptr) : Json(formatTime(t, 0));
}

// Parameters that are secrets: kept until the PC has them, never shown back.
bool secretParam(std::string_view key) {
  // commandJson compares the top-level member names with this, case and all, so a new secret
  // parameter has to be added here to stay hidden.
  return key == "password";
}

// A text member that, when present, must be a text of at most `max` bytes.
std::expected<std::optional<std::string>, Refusal> optionalText(const Json& req,
                                                                std::string_view key, size_t max) {
  // Absent and null both give an empty optional, which callers can tell from an empty text:
  // changeDevice leaves the name alone for the first and resets it for the second.
  auto it = req.find(key);
  if (it == req.end() || it->is_null()) return std::nullopt;
  if (!it->is_string() || it->get<std::string>().size() > max)
    return badRequest(std::string(key) + " must be a text of at most " + std::to_string(max) +
                      " characters.");
  return it->get<std::string>();
}

}  // namespace

std::string csrfTokenOf(std::string_view sessionToken) {
  // The value can be worked out again from the cookie alone, yet does not reveal the token. A
  // failed hash gives an empty text, which startSession refuses; any other caller has to treat
  // empty as no token too.
  auto digest = sha256("csrf " + std::string(sessionToken));
  return digest ? toHex(*digest) : std::string();
}

Json commandJson(const CommandRecord& c) {
  Json params = c.params.is_object() ? c.params : Json::object();
  for (auto& [key, value] : params.items()) {
    if (secretParam(key)) value = "(hidden)";
  }
  // The latest step wins: a command with both a sent and an answered time is "answered", one with
  // neither is "queued".
  const char* state = !isZero(c.answered) ? "answered" : !isZero(c.sent) ? "sent" : "queued";
  return Json{{"id", c.id},
              {"device_id", c.device},
              {"command", c.command},
              {"params", std::move(params)},
              {"origin", c.origin},
              {"state", state},
              {"queued_at", timeJson(c.queued)},
              {"sent_at", timeJson(c.sent)},
              {"answered_at", timeJson(c.answered)},
              {"answer", c.answer}};
}

OwnerSite::OwnerSite(Site& site, Storage& storage, Clock& clock, bool signup)
    : site_(site), storage_(storage), clock_(clock), signup_(signup) {}

// The raw token leaves in the returned SessionStart while the storage gets only its hash, so a
// lost cookie cannot be restored from there. Expired grants are dropped first, so each new session
// also tidies the storage.
std::expected<SessionStart, Refusal> OwnerSite::startSession(const AccountRecord& a) {
  auto now = clock_.now();
  VSK_STORED_CHECK(storage_.dropExpiredGrants(now));
  auto token = randomHex(kSessionBytes);
  if (!token) return randomFailed();
  auto hash = secretHash(*token);
  auto csrf = csrfTokenOf(*token);
  if (!hash || csrf.empty()) return randomFailed();
  VSK_STORED(added, storage_.addSession(*hash, a.id, now + kSessionLifetime));
  if (!added) return randomFailed();
  return SessionStart{*token, csrf, userOf(a)};
}

std::expected<SessionStart, Refusal> OwnerSite::signIn(const Json& req) {
  auto a = site_.passwordAccount(req);
  if (!a) return std::unexpected(a.error());
  return startSession(*a);
}

std::expected<SessionStart, Refusal> OwnerSite::signUp(const Json& req) {
  if (!signup_)
    return refuse(403, "signup_closed",
                  "This website does not take new accounts. Ask its owner for one.");
  auto email = trim(memberString(req, "email").value_or(""));
  auto password = memberString(req, "password").value_or("");
  auto nameText = optionalText(req, "name", kMaxLabel);
  if (!nameText) return std::unexpected(nameText.error());
  if (auto problem = emailProblem(email)) return badRequest(capitalised(*problem) + ".");
  if (auto problem = passwordProblem(password)) return badRequest(capitalised(*problem) + ".");
  std::string name = trim(nameText->value_or(""));
  // Without a name, the part of the e-mail before the @ serves: "ann@home" gives "ann". A name of
  // spaces alone counts as none, since it was trimmed.
  if (name.empty()) name = email.substr(0, email.find('@'));
  auto hash = hashPassword(password, PasswordCost::owner);
  if (!hash) return refuse(500, "server_error", "The website could not keep the password.");
  VSK_STORED(id, storage_.addAccount({0, email, "", name, *hash, false}));
  // addAccount itself reports a taken e-mail by giving no id, so there is no separate lookup that
  // two sign-ups at once could both pass.
  if (!id)
    return refuse(409, "email_taken",
                  "An account with that e-mail exists already. Sign in instead.");
  VSK_STORED(a, storage_.account(*id));
  if (!a) return refuse(500, "server_error", "The new account is gone. Try again.");
  return startSession(*a);
}

void OwnerSite::signOut(std::string_view sessionToken) {
  if (auto hash = secretHash(sessionToken)) {
    if (auto dropped = storage_.dropSession(*hash); !dropped) (void)storageFailed(dropped.error());
  }
}

std::optional<int64_t> OwnerSite::sessionAccount(std::string_view sessionToken) {
  if (sessionToken.empty()) return std::nullopt;
  auto hash = secretHash(sessionToken);
  if (!hash) return std::nullopt;
  auto found = storage_.sessionAccount(*hash, clock_.now());
  // A storage failure counts as not signed in, so trouble there closes access instead of opening
  // it.
  if (!found) {
    (void)storageFailed(found.error());
    return std::nullopt;
  }
  return *found;
}

std::optional<int64_t> OwnerSite::keyAccount(std::string_view key) {
  // Texts without the key prefix are turned away before any hashing or lookup.
  if (!key.starts_with(kApiKeyPrefix)) return std::nullopt;
  auto hash = secretHash(key);
  if (!hash) return std::nullopt;
  auto found = storage_.apiKeyAccount(*hash);
  if (!found) {
    (void)storageFailed(found.error());
    return std::nullopt;
  }
  return *found;
}

Answer OwnerSite::me(int64_t account) {
  VSK_STORED(a, storage_.account(account));
  if (!a) return refuse(401, "signed_out", "Your account is gone.");
  return Json{{"user", userOf(*a)}, {"signup", signup_}};
}

Answer OwnerSite::keys(int64_t account) {
  VSK_STORED(all, storage_.apiKeys(account));
  Json list = Json::array();
  for (const auto& k : all)
    list.push_back(Json{{"id", k.id}, {"label", k.label}, {"created", timeJson(k.created)}});
  return Json{{"keys", std::move(list)}};
}

Answer OwnerSite::addKey(int64_t account, const Json& req) {
  auto label = optionalText(req, "label", kMaxLabel);
  if (!label) return std::unexpected(label.error());
  auto issued = issueApiKey(storage_, account, trim(label->value_or("")), clock_.now());
  if (!issued) return storageFailed(issued.error());
  // The key itself is in this answer, while keys lists just its id, label and creation time, so
  // the owner has to copy it now.
  return Json{{"id", issued->id}, {"key", issued->key}};
}

Answer OwnerSite::removeKey(int64_t account, int64_t id) {
  VSK_STORED(removed, storage_.removeApiKey(account, id));
  if (!removed) return refuse(404, "unknown_key", "You have no API key with that id.");
  return Json::object();
}

Json OwnerSite::deviceJson(const DeviceRecord& d, Time now) const {
  // A PC without a usable heartbeat is read as having an empty one, so its status comes out null
  // and its caps an empty list.
  const Json& beat = d.lastHeartbeat.is_object() ? d.lastHeartbeat : Json::object();
  auto member = [&](std::string_view key) {
    auto it = beat.find(key);
    return it == beat.end() ? Json(nullptr) : *it;
  };
  // A PC last seen exactly 15 seconds ago is still online, one at 16 is not; a PC never seen has a
  // zero time and is offline.
  bool online = !isZero(d.lastSeen) && now - d.lastSeen <= kOnlineWithin;
  Json caps = member("caps");
  return Json{{"id", d.id},
              {"name", d.label.empty() ? d.name : d.label},
              {"pc_name", d.name},
              {"os", d.os},
              {"app_version", d.appVersion},
              {"online", online},
              {"last_seen", timeJson(d.lastSeen)},
              {"status", member("status")},
              {"caps", caps.is_array() ? caps : Json::array()},
              {"pending", d.queued},
              {"fast", d.fast},
              {"update", d.update}};
}

std::expected<DeviceRecord, Refusal> OwnerSite::ownDevice(int64_t account, int64_t id) {
  VSK_STORED(d, storage_.device(id));
  // One refusal covers a missing PC, another account's PC and one that is unlinked or revoked, so
  // the caller cannot tell these apart. Callers run this before they read or change anything under
  // the id.
  if (!d || d->account != account || !d->linked || d->revoked) return unknownDevice();
  return *d;
}

Answer OwnerSite::devices(int64_t account) {
  VSK_STORED(all, storage_.accountDevices(account));
  auto now = clock_.now();
  Json list = Json::array();
  for (const auto& d : all) {
    if (d.linked && !d.revoked) list.push_back(deviceJson(d, now));
  }
  return Json{{"devices", std::move(list)}, {"now", formatTime(now, 0)}};
}

Answer OwnerSite::device(int64_t account, int64_t id) {
  auto d = ownDevice(account, id);
  if (!d) return std::unexpected(d.error());
  return Json{{"device", deviceJson(*d, clock_.now())}};
}

Answer OwnerSite::pair(int64_t account) {
  return site_.pairCodeFor(account);
}

Answer OwnerSite::changeDevice(int64_t account, int64_t id, const Json& req) {
  DeviceChange change;
  auto name = optionalText(req, "name", kMaxLabel);
  if (!name) return std::unexpected(name.error());
  // An empty name gives the PC back its own.
  if (*name) change.label = trim(**name);
  if (req.contains("fast")) {
    auto fast = memberBool(req, "fast");
    if (!fast) return badRequest("fast must be true or false.");
    change.fast = fast;
  }
  auto d = ownDevice(account, id);
  if (!d) return std::unexpected(d.error());
  VSK_STORED(changed, storage_.changeDevice(id, change, clock_.now()));
  if (!changed) return unknownDevice();
  return device(account, id);
}

Answer OwnerSite::unlink(int64_t account, int64_t id) {
  auto d = ownDevice(account, id);
  if (!d) return std::unexpected(d.error());
  DeviceChange change;
  change.revoke = true;
  VSK_STORED(changed, storage_.changeDevice(id, change, clock_.now()));
  if (!changed) return unknownDevice();
  return Json::object();
}

Answer OwnerSite::history(int64_t account, int64_t id, int64_t before, int64_t limit) {
  auto d = ownDevice(account, id);
  if (!d) return std::unexpected(d.error());
  limit = std::clamp<int64_t>(limit, 1, kMaxHistoryPage);
  // Asks for one row more than the page, to see whether another follows. With limit 50 and 51 rows
  // back, the extra one is dropped and next_before is the id of the 50th, to be passed as before
  // for the next page; with 50 rows or fewer it is null. The clamp turns a limit of 0 into 1, so a
  // row is left to take the id from when the extra one goes.
  VSK_STORED(rows, storage_.history(id, std::max<int64_t>(before, 0), limit + 1));
  bool more = std::ssize(rows) > limit;
  if (more) rows.pop_back();
  Json list = Json::array();
  for (const auto& c : rows) list.push_back(commandJson(c));
  Json answer{{"commands", std::move(list)}};
  answer["next_before"] = more ? Json(rows.back().id) : Json(nullptr);
  return answer;
}

Answer OwnerSite::queue(const Caller& caller, int64_t device, const Json& req) {
  auto command = memberString(req, "command").value_or("");
  auto cap = capabilityFor(command);
  if (!cap) return badRequest("command must name a command a PC knows, such as volume.set.");
  Json params = Json::object();
  if (auto it = req.find("params"); it != req.end() && !it->is_null()) {
    if (!it->is_object()) return badRequest("params must be an object.");
    params = *it;
  }
  auto d = ownDevice(caller.account, device);
  if (!d) return std::unexpected(d.error());
  auto now = clock_.now();
  auto view = deviceJson(*d, now);
  // A command left for a PC that is away could run hours later, long after
  // anyone wanted it (a shutdown, an alarm): an offline PC gets none.
  if (!view["online"].get<bool>())
    return refuse(409, "offline", "The PC is offline. Nothing was sent.");
  const Json& caps = view["caps"];
  if (std::ranges::find(caps, Json(std::string(*cap))) == caps.end())
    return refuse(409, "not_supported", "This PC does not offer " + command + ".");
  VSK_STORED(id, storage_.queueCommand(device, NewCommand{command, params, caller.origin, now}));
  if (!id) return unknownDevice();
  return Json{{"id", *id}};
}

Answer OwnerSite::command(int64_t account, int64_t id, std::chrono::seconds wait) {
  wait = std::clamp(wait, std::chrono::seconds(0), kLongestWait);
  // The deadline starts as now, so a request that does not wait, or gets no slot, returns on the
  // first pass of the loop.
  auto until = std::chrono::steady_clock::now();
  // A slot among the kMaxWaiting, given back on every way out.
  struct Slot {
    std::atomic<int>* held = nullptr;
    ~Slot() {
      if (held) held->fetch_sub(1);
    }
  } slot;
  if (wait.count() > 0) {
    // fetch_add gives the count before this request: 15 takes the sixteenth and last slot, 16 is
    // one too many and is taken back at once. Adding and testing in one atomic step keeps two
    // threads from both taking the last slot.
    if (waiting_.fetch_add(1) < kMaxWaiting) {
      slot.held = &waiting_;
      until += wait;
    } else {
      waiting_.fetch_sub(1);
    }
  }

  for (;;) {
    // Read before the storage lookup: an answer that arrives between the two then makes seen out
    // of date, and the wait below can notice it. Read afterwards, that answer could go unnoticed
    // until the next beat.
    uint64_t seen = site_.answersSoFar();
    VSK_STORED(c, storage_.command(id));
    if (!c) return refuse(404, "unknown_command", "There is no command with that id.");
    VSK_STORED(d, storage_.device(c->device));
    // Another account's command gets the very refusal of a missing one. Only the account is
    // compared, so unlike in ownDevice, a PC's linked and revoked marks do not hide its commands.
    if (!d || d->account != account)
      return refuse(404, "unknown_command", "There is no command with that id.");
    auto now = std::chrono::steady_clock::now();
    if (!isZero(c->answered) || now >= until) return Json{{"command", commandJson(*c)}};
    // Waits for one beat or up to the deadline, whichever comes first. With no answer and a wait
    // of 2 seconds, the storage is read at the start, after about 1 second and at the end.
    site_.awaitAnswer(seen, std::min(until, now + kWaitBeat));
  }
}

Answer OwnerSite::storeUpdateFile(const std::string& bytes) {
  if (bytes.empty()) return badRequest("The file is empty.");
  auto digest = sha256(bytes);
  if (!digest) return refuse(500, "server_error", "The website could not hash the file.");
  auto hex = toHex(*digest);
  // The name follows from the bytes alone, so the same file sent again gets the same name and is
  // not written a second time.
  auto name = hex + ".exe";
  VSK_STORED(existing, storage_.file(name));
  if (!existing) VSK_STORED_CHECK(storage_.putFile(name, bytes, hex));
  return Json{{"file", name}, {"size", bytes.size()}, {"sha256", hex}};
}

Answer OwnerSite::offerUpdate(int64_t account, const Json& req, const std::string& origin) {
  auto devicesIt = req.find("devices");
  if (devicesIt == req.end() || !devicesIt->is_array() || devicesIt->empty())
    return badRequest("devices must list the ids of the PCs to offer the update to.");
  std::vector<int64_t> ids;
  for (const auto& v : *devicesIt) {
    if (!v.is_number_integer()) return badRequest("devices must list PC ids.");
    ids.push_back(v.get<int64_t>());
  }
  // {"withdraw": true} takes the offer back.
  Json offer = nullptr;
  // Only a literal true withdraws; otherwise the request must describe a full offer. A withdrawal
  // leaves offer null, and the loops below check and change the PCs in the same way.
  if (memberBool(req, "withdraw") != true) {
    auto version = optionalText(req, "version", kMaxVersion);
    if (!version) return std::unexpected(version.error());
    if (!*version || (*version)->empty()) return badRequest("version is missing.");
    auto notes = optionalText(req, "notes", kMaxNotes);
    if (!notes) return std::unexpected(notes.error());
    auto automatic = req.contains("auto") ? memberBool(req, "auto") : std::optional<bool>(false);
    if (!automatic) return badRequest("auto must be true or false.");
    auto file = memberString(req, "file").value_or("");
    VSK_STORED(stored, storage_.file(file));
    if (file.empty() || !stored) return badRequest("file names no uploaded file.");
    // The address is joined as plain text, so origin must come without a slash at its end. Size
    // and SHA-256 are taken from the stored file, not from the request.
    offer = Json{{"version", **version},          {"url", origin + "/files/" + file},
                 {"size", stored->bytes->size()}, {"sha256", stored->sha256},
                 {"notes", notes->value_or("")},  {"auto", *automatic}};
  }
  // Every PC is checked before any offer changes.
  for (auto id : ids) {
    if (auto d = ownDevice(account, id); !d) return std::unexpected(d.error());
  }
  for (auto id : ids) {
    DeviceChange change;
    change.update = offer;
    VSK_STORED_CHECK(storage_.changeDevice(id, change, clock_.now()));
  }
  return Json{{"update", offer}, {"devices", ids}};
}

Result<int64_t> OwnerSite::pruneHistory(const HistoryPolicy& policy) {
  // The age limit becomes a cut-off time: with the default of 90 days, that is now less 2160
  // hours.
  return storage_.pruneHistory(
      policy.perDevice, clock_.now() - std::chrono::duration_cast<Time::duration>(policy.keepFor));
}

}  // namespace vsk::server
