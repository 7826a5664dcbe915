/*
 * Keeps all of the storage in containers in memory, so its contents last as long as the object.
 * Public methods take mu_ for the work on them, while dropTokens, addTokens, view and
 * keepHeartbeat expect it to be held. Tokens map hashes to PC ids, and each PC's entry holds its
 * record, commands and answers. A command goes from queueCommand through takeCommands to
 * addAnswer, its sent and answered times telling how far it got, until pruneHistory or the removal
 * of its account ends it.
 */
#include "server/storage/memory.h"

#include <algorithm>

namespace vsk::server {

Result<std::optional<int64_t>> MemoryStorage::addAccount(const AccountRecord& a) {
  std::lock_guard lock(mu_);
  for (const auto& [id, other] : accounts_) {
    if (loginKey(other.email) == loginKey(a.email)) return std::nullopt;
    // Tested only when a user name is given, so that any number of accounts can do without one.
    if (!a.userName.empty() && loginKey(other.userName) == loginKey(a.userName))
      return std::nullopt;
  }
  // One above the highest id in use: 1, 2 and 5 give 6. The id of a removed last account is
  // therefore given out again, which is why removeAccount must leave nothing behind under it. An
  // id set by the caller is overwritten.
  int64_t id = accounts_.empty() ? 1 : accounts_.rbegin()->first + 1;
  accounts_[id] = a;
  accounts_[id].id = id;
  return id;
}

Result<std::optional<AccountRecord>> MemoryStorage::findAccount(std::string_view login) {
  auto key = loginKey(login);
  // Without this a blank login could match an account that has no user name.
  if (key.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  // An e-mail match wins over a user name match.
  for (const auto& [id, a] : accounts_) {
    if (loginKey(a.email) == key) return a;
  }
  for (const auto& [id, a] : accounts_) {
    if (loginKey(a.userName) == key) return a;
  }
  return std::nullopt;
}

Result<std::optional<AccountRecord>> MemoryStorage::account(int64_t id) {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(id);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

Result<bool> MemoryStorage::renameAccount(int64_t id, const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(id);
  if (it == accounts_.end()) return false;
  it->second.name = name;
  return true;
}

Result<std::vector<AccountRecord>> MemoryStorage::accounts() {
  std::lock_guard lock(mu_);
  std::vector<AccountRecord> out;
  for (const auto& [id, a] : accounts_) out.push_back(a);
  return out;
}

Result<bool> MemoryStorage::setPassword(int64_t id, const std::string& passwordHash) {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(id);
  if (it == accounts_.end()) return false;
  it->second.passwordHash = passwordHash;
  return true;
}

Result<bool> MemoryStorage::removeAccount(int64_t id) {
  std::lock_guard lock(mu_);
  if (accounts_.erase(id) == 0) return false;
  std::erase_if(grants_, [&](const auto& g) { return g.second.account == id; });
  std::erase_if(apiKeys_, [&](const auto& k) { return k.second.account == id; });
  std::erase_if(sessions_, [&](const auto& k) { return k.second.account == id; });
  for (auto it = devices_.begin(); it != devices_.end();) {
    if (it->second.record.account != id) {
      ++it;
      continue;
    }
    // The tokens go before their PC: checkAccess looks the PC up with at(), which throws if a
    // token outlives it.
    dropTokens(it->first);
    it = devices_.erase(it);
  }
  return true;
}

Result<std::optional<int64_t>> MemoryStorage::addApiKey(int64_t account, const std::string& hash,
                                                        const std::string& label, Time created) {
  std::lock_guard lock(mu_);
  // Nothing is returned both for an unknown account and for a hash already in use.
  if (!accounts_.contains(account) || apiKeys_.contains(hash)) return std::nullopt;
  // A running counter, so the id of a removed key does not come back.
  int64_t id = nextKey_++;
  apiKeys_.emplace(hash, Key{account, id, label, created});
  return id;
}

Result<std::vector<ApiKeyRecord>> MemoryStorage::apiKeys(int64_t account) {
  std::lock_guard lock(mu_);
  std::vector<ApiKeyRecord> out;
  for (const auto& [hash, k] : apiKeys_) {
    if (k.account == account) out.push_back(ApiKeyRecord{k.id, k.label, k.created});
  }
  // The map goes by hash; sorting by id gives the order in which the keys were added.
  std::ranges::sort(out, {}, &ApiKeyRecord::id);
  return out;
}

Result<std::optional<int64_t>> MemoryStorage::apiKeyAccount(const std::string& hash) {
  std::lock_guard lock(mu_);
  auto it = apiKeys_.find(hash);
  if (it == apiKeys_.end()) return std::nullopt;
  return it->second.account;
}

Result<bool> MemoryStorage::removeApiKey(int64_t account, int64_t id) {
  std::lock_guard lock(mu_);
  return std::erase_if(apiKeys_, [&](const auto& k) {
           // Both must match, so an id belonging to another account removes nothing and gives
           // false.
           return k.second.account == account && k.second.id == id;
         }) > 0;
}

Result<bool> MemoryStorage::addSession(const std::string& hash, int64_t account, Time expires) {
  std::lock_guard lock(mu_);
  if (!accounts_.contains(account)) return false;
  // A hash already present keeps its session and expiry, and the answer is false.
  return sessions_.try_emplace(hash, Session{account, expires}).second;
}

Result<std::optional<int64_t>> MemoryStorage::sessionAccount(const std::string& hash, Time now) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(hash);
  // A session ends at the very moment of `expires`: with expiry 100 it is valid at 99 and not at
  // 100. The entry itself stays until dropExpiredGrants or dropSession.
  if (it == sessions_.end() || now >= it->second.expires) return std::nullopt;
  return it->second.account;
}

Result<void> MemoryStorage::dropSession(const std::string& hash) {
  std::lock_guard lock(mu_);
  sessions_.erase(hash);
  return {};
}

Result<bool> MemoryStorage::addGrant(GrantKind kind, const std::string& hash,
                                     const GrantRecord& g) {
  std::lock_guard lock(mu_);
  // Kind and hash form the key together, so the same hash may stand once under each kind. An
  // existing grant is not replaced.
  return grants_.try_emplace({kind, hash}, g).second;
}

Result<std::optional<GrantRecord>> MemoryStorage::takeGrant(GrantKind kind,
                                                            const std::string& hash) {
  std::lock_guard lock(mu_);
  auto it = grants_.find({kind, hash});
  if (it == grants_.end()) return std::nullopt;
  // Copied out and erased under one lock, so that a grant is given to one caller only. Its expiry
  // is not tested here; the caller gets it in the record.
  auto g = it->second;
  grants_.erase(it);
  return g;
}

Result<void> MemoryStorage::dropExpiredGrants(Time now) {
  std::lock_guard lock(mu_);
  std::erase_if(grants_, [&](const auto& g) { return now >= g.second.expires; });
  // Sessions are swept along with the grants, by the same rule as in sessionAccount.
  std::erase_if(sessions_, [&](const auto& g) { return now >= g.second.expires; });
  return {};
}

// Under mu_. Ends both kinds of token; a refresh entry holds just the PC's id, hence the different
// test.
void MemoryStorage::dropTokens(int64_t device) {
  std::erase_if(access_, [&](const auto& t) { return t.second.device == device; });
  std::erase_if(refresh_, [&](const auto& t) { return t.second == device; });
}

void MemoryStorage::addTokens(int64_t device, const TokenPair& t) {
  access_[t.accessHash] = Access{device, t.accessExpires};
  refresh_[t.refreshHash] = device;
}

Result<int64_t> MemoryStorage::link(const LinkRecord& l, const TokenPair& tokens) {
  std::lock_guard lock(mu_);
  Device* d = nullptr;
  for (auto& [id, dev] : devices_) {
    // The same account and uid mean the same PC, which keeps its id, queue, history and switches
    // when it is linked again.
    if (dev.record.account == l.account && dev.record.uid == l.deviceUID) d = &dev;
  }
  if (!d) {
    int64_t id = devices_.empty() ? 1 : devices_.rbegin()->first + 1;
    // d stays valid after the insertion, as map elements do not move.
    d = &devices_[id];
    d->record.id = id;
    d->record.account = l.account;
    d->record.uid = l.deviceUID;
  }
  // Before addTokens, or the new pair would be dropped with the old one.
  dropTokens(d->record.id);
  d->record.linked = true;
  d->record.revoked = false;
  d->record.name = l.name;
  d->record.os = l.os;
  d->record.appVersion = l.appVersion;
  addTokens(d->record.id, tokens);
  return d->record.id;
}

Result<std::optional<TokenCheck>> MemoryStorage::checkAccess(const std::string& accessHash) {
  std::lock_guard lock(mu_);
  auto it = access_.find(accessHash);
  if (it == access_.end()) return std::nullopt;
  // Relies on every access token having its PC. Expired tokens and those of revoked PCs are
  // answered too, with expiry and flags, so that the caller can tell them from unknown ones.
  const auto& d = devices_.at(it->second.device).record;
  return TokenCheck{d.id, it->second.expires, d.linked, d.revoked, d.fast, d.update};
}

Result<std::optional<int64_t>> MemoryStorage::refreshOwner(const std::string& refreshHash) {
  std::lock_guard lock(mu_);
  auto it = refresh_.find(refreshHash);
  if (it == refresh_.end()) return std::nullopt;
  return it->second;
}

Result<bool> MemoryStorage::rotate(const std::string& refreshHash, const TokenPair& next,
                                   Time now) {
  std::lock_guard lock(mu_);
  auto it = refresh_.find(refreshHash);
  if (it == refresh_.end()) return false;
  // Copied before the entry goes. A refresh hash works once: a second call with it finds nothing
  // and gives false.
  int64_t device = it->second;
  refresh_.erase(it);
  // Access tokens still valid live on beside the new one. At time 100 one that expired at 90 goes,
  // and one running to 150 stays.
  std::erase_if(
      access_, [&](const auto& t) { return t.second.device == device && now >= t.second.expires; });
  addTokens(device, next);
  return true;
}

Result<void> MemoryStorage::unlink(int64_t device) {
  std::lock_guard lock(mu_);
  // The PC keeps its record, commands and answers, and a later link finds them again. An unknown
  // id is no error.
  if (auto it = devices_.find(device); it != devices_.end()) it->second.record.linked = false;
  dropTokens(device);
  return {};
}

// Under mu_. Email and counts are worked out on a copy at each read, so no other method has to
// keep them up to date. A zero sent time means the command is still queued.
DeviceRecord MemoryStorage::view(const Device& d) const {
  DeviceRecord r = d.record;
  if (auto a = accounts_.find(r.account); a != accounts_.end()) r.accountEmail = a->second.email;
  r.queued = std::ranges::count_if(d.commands, [](const auto& c) { return isZero(c.second.sent); });
  r.answers = static_cast<int64_t>(d.answers.size());
  return r;
}

Result<std::optional<DeviceRecord>> MemoryStorage::device(int64_t id) {
  std::lock_guard lock(mu_);
  auto it = devices_.find(id);
  if (it == devices_.end()) return std::nullopt;
  return view(it->second);
}

Result<std::optional<DeviceRecord>> MemoryStorage::findDevice(int64_t account,
                                                              const std::string& uid) {
  std::lock_guard lock(mu_);
  for (const auto& [id, d] : devices_) {
    if (d.record.account == account && d.record.uid == uid) return view(d);
  }
  return std::nullopt;
}

Result<std::vector<DeviceRecord>> MemoryStorage::devices() {
  std::lock_guard lock(mu_);
  std::vector<DeviceRecord> all;
  for (const auto& [id, d] : devices_) all.push_back(view(d));
  return all;
}

Result<std::vector<DeviceRecord>> MemoryStorage::accountDevices(int64_t account) {
  std::lock_guard lock(mu_);
  std::vector<DeviceRecord> all;
  for (const auto& [id, d] : devices_) {
    if (d.record.account == account) all.push_back(view(d));
  }
  return all;
}

Result<bool> MemoryStorage::changeDevice(int64_t id, const DeviceChange& c, Time now) {
  std::lock_guard lock(mu_);
  auto it = devices_.find(id);
  if (it == devices_.end()) return false;
  auto& d = it->second.record;
  if (c.tokenLifetime) d.tokenLifetime = c.tokenLifetime;
  if (c.expireTokens) {
    for (auto& [hash, t] : access_) {
      // Never lengthens a life: at time 100 a token running to 150 is cut to 100, while one that
      // ended at 50 keeps 50. They stay in access_, so checkAccess reports them as expired, not as
      // unknown.
      if (t.device == id) t.expires = std::min(t.expires, now);
    }
  }
  // The tokens are left in place, so that checkAccess can still find them and report the PC as
  // revoked.
  if (c.revoke) {
    d.revoked = true;
    d.linked = false;
  }
  // Tests whether a value was given, not the value itself: a given false switches off.
  if (c.fast) d.fast = *c.fast;
  if (c.update) d.update = *c.update;
  if (c.label) d.label = *c.label;
  return true;
}

Result<void> MemoryStorage::saveHeartbeat(HeartbeatRecord h) {
  // Takes no lock here, since saveHeartbeats takes mu_ itself.
  return saveHeartbeats({h});
}

Result<void> MemoryStorage::saveHeartbeats(const std::vector<HeartbeatRecord>& batch) {
  std::lock_guard lock(mu_);
  for (const auto& h : batch) keepHeartbeat(h);
  return {};
}

void MemoryStorage::keepHeartbeat(const HeartbeatRecord& h) {
  auto it = devices_.find(h.device);
  // A PC may have been removed while its heartbeats were still being gathered; they are dropped.
  if (it == devices_.end()) return;
  auto& d = it->second.record;
  d.lastSeen = h.at;
  // No beats means the PC was only seen: its last body and names stay.
  if (h.beats == 0) return;
  // One record may stand for several heartbeats gathered into one, so the count is added: 40 and a
  // record of 3 give 43.
  d.heartbeats += h.beats;
  d.lastHeartbeat = h.body;
  if (!h.name.empty()) d.name = h.name;
  if (!h.os.empty()) d.os = h.os;
  if (!h.appVersion.empty()) d.appVersion = h.appVersion;
}

Result<void> MemoryStorage::touch(int64_t device, Time at) {
  std::lock_guard lock(mu_);
  if (auto it = devices_.find(device); it != devices_.end()) it->second.record.lastSeen = at;
  return {};
}

Result<std::optional<int64_t>> MemoryStorage::queueCommand(int64_t device, const NewCommand& c) {
  std::lock_guard lock(mu_);
  auto it = devices_.find(device);
  if (it == devices_.end()) return std::nullopt;
  // One counter for all PCs, so an id names a single command, and a higher id means queued later.
  // command() and history() build on this.
  int64_t id = nextCommand_++;
  CommandRecord r;
  r.id = id;
  r.device = device;
  r.command = c.command;
  r.params = c.params;
  r.origin = c.origin;
  r.queued = c.at;
  it->second.commands.emplace(id, std::move(r));
  return id;
}

Result<std::vector<QueuedCommand>> MemoryStorage::takeCommands(int64_t device, Time at) {
  std::lock_guard lock(mu_);
  std::vector<QueuedCommand> taken;
  auto it = devices_.find(device);
  if (it == devices_.end()) return taken;
  // In order of id, which is the order of queueing.
  for (auto& [id, c] : it->second.commands) {
    if (!isZero(c.sent)) continue;
    // A time other than zero is what marks the command as handed out; with a zero `at` it would be
    // taken again at the next poll.
    c.sent = at;
    taken.push_back(QueuedCommand{id, c.command, c.params});
    // Comes after the copy for the PC was made: the PC gets the full parameters, and the history
    // keeps the reduced ones.
    if (auto kept = paramsWithoutSecrets(c.params)) c.params = std::move(*kept);
  }
  return taken;
}

Result<void> MemoryStorage::addAnswer(int64_t device, const Json& body, Time at) {
  std::lock_guard lock(mu_);
  auto it = devices_.find(device);
  if (it == devices_.end()) return {};
  it->second.answers.push_back(Answer{at, body});
  if (auto id = memberInt(body, "id")) {
    // Looked up among this PC's own commands, so an answer naming another PC's command does not
    // touch it. Only the first answer is recorded with the command; later ones for the same id are
    // just added to the list.
    auto c = it->second.commands.find(*id);
    if (c != it->second.commands.end() && isZero(c->second.answered)) {
      c->second.answered = at;
      c->second.answer = body;
    }
  }
  return {};
}

Result<std::optional<std::vector<Json>>> MemoryStorage::answers(int64_t device) {
  std::lock_guard lock(mu_);
  auto it = devices_.find(device);
  // No value means an unknown PC, an empty list one that has not answered.
  if (it == devices_.end()) return std::nullopt;
  std::vector<Json> all;
  for (const auto& a : it->second.answers) all.push_back(a.body);
  return all;
}

Result<std::optional<CommandRecord>> MemoryStorage::command(int64_t id) {
  std::lock_guard lock(mu_);
  for (const auto& [device, d] : devices_) {
    if (auto c = d.commands.find(id); c != d.commands.end()) return c->second;
  }
  return std::nullopt;
}

Result<std::vector<CommandRecord>> MemoryStorage::history(int64_t device, int64_t before,
                                                          int64_t limit) {
  std::lock_guard lock(mu_);
  std::vector<CommandRecord> out;
  auto it = devices_.find(device);
  if (it == devices_.end()) return out;
  const auto& commands = it->second.commands;
  // Walks from the newest back. With commands 1 to 5, a `before` of 4 and a limit of 2 give 3 and
  // 2, and passing 2 next gives 1. Zero starts at the newest; a limit of zero or less gives
  // nothing.
  for (auto c = commands.rbegin(); c != commands.rend() && std::ssize(out) < limit; ++c) {
    if (before == 0 || c->first < before) out.push_back(c->second);
  }
  return out;
}

Result<int64_t> MemoryStorage::pruneHistory(int64_t perDevice, Time since) {
  std::lock_guard lock(mu_);
  int64_t gone = 0;
  for (auto& [id, d] : devices_) {
    auto extra = std::ssize(d.commands) - perDevice;
    for (auto c = d.commands.begin(); c != d.commands.end();) {
      bool old = !isZero(c->second.queued) && c->second.queued < since;
      // extra is counted down at every command, kept or not, so it marks the oldest by position.
      // With 5 commands and 3 allowed it starts at 2: the first two go, and the others only if
      // queued before `since`. Commands not yet sent are pruned as well. A zero time does not
      // count as old.
      if (extra-- > 0 || old) {
        c = d.commands.erase(c);
        ++gone;
      } else {
        ++c;
      }
    }
    auto answersExtra = std::ssize(d.answers) - perDevice;
    int64_t before = std::ssize(d.answers);
    int64_t index = 0;
    std::erase_if(d.answers, [&](const Answer& a) {
      // The same rule for answers. index is captured by reference, so the count holds even if the
      // algorithm copies the lambda.
      return index++ < answersExtra || (!isZero(a.at) && a.at < since);
    });
    gone += before - std::ssize(d.answers);
  }
  return gone;
}

Result<void> MemoryStorage::putFile(const std::string& name, const std::string& bytes,
                                    const std::string& sha256) {
  // The bytes are copied before locking, so that a big file does not hold up other calls.
  auto kept = std::make_shared<const std::string>(bytes);
  std::lock_guard lock(mu_);
  files_[name] = StoredFile{std::move(kept), sha256};
  return {};
}

Result<std::optional<StoredFile>> MemoryStorage::file(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  // Hands out a share of the stored bytes, not a copy. A reader keeps its version even when
  // putFile replaces the entry meanwhile.
  return it->second;
}

}  // namespace vsk::server
