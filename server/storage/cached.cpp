/*
 * Answers token checks and empty polls from memory and gathers heartbeats, passing other calls to
 * the wrapped storage. A miss in checkAccess or takeCommands notes changes_, asks inner_ without
 * holding mu_, and keeps the answer only if changes_ has not moved since. Methods that alter
 * tokens, switches or queues therefore write to inner_ first, then bump changes_ and drop what is
 * kept. tokens_, recent_ and tokensOf_ describe the same entries and change together under mu_.
 * Heartbeats wait in gathered_ until flush() swaps them out; flushMu_ is taken before mu_, never
 * the other way round.
 */
#include "server/storage/cached.h"

#include <iostream>

namespace vsk::server {
namespace {

// `later` gathered on top of `earlier`, for the same PC.
HeartbeatRecord merged(HeartbeatRecord earlier, HeartbeatRecord later) {
  // A record with no beats is a mere touch and moves only the time, so its null body cannot
  // replace a real one. Otherwise beats add up and the later body wins: 2 beats with 3 more on top
  // leave 5. Empty texts keep the earlier value.
  earlier.at = later.at;
  if (later.beats > 0) {
    earlier.body = std::move(later.body);
    earlier.beats += later.beats;
    if (!later.name.empty()) earlier.name = later.name;
    if (!later.os.empty()) earlier.os = later.os;
    if (!later.appVersion.empty()) earlier.appVersion = later.appVersion;
  }
  return earlier;
}

}  // namespace

CachedStorage::CachedStorage(std::unique_ptr<Storage> inner, size_t maxTokens)
    : inner_(std::move(inner)), maxTokens_(maxTokens) {}

CachedStorage::~CachedStorage() {
  // The feed calls into this object: it ends first.
  feed_.reset();
  // The thread is joined before the last flush, which then picks up whatever came after the
  // thread's final round.
  if (flusher_.joinable()) {
    {
      std::lock_guard lock(mu_);
      // Set under mu_, so that the thread cannot test stopping_, miss the notification and then
      // sleep a whole interval more.
      stopping_ = true;
    }
    stopFlushing_.notify_all();
    flusher_.join();
  }
  if (auto done = flush(); !done)
    std::cerr << "voskari-server: storage: heartbeats not written: " << done.error().text
              << std::endl;
}

void CachedStorage::flushEvery(std::chrono::milliseconds interval,
                               std::function<bool()> changedElsewhere) {
  // To be called at most once: assigning to flusher_ while it still runs a thread ends the
  // process.
  flusher_ = std::thread([this, interval, changedElsewhere = std::move(changedElsewhere)] {
    std::unique_lock lock(mu_);
    // wait_for gives the value of stopping_: false after a plain timeout, which runs one round,
    // and true when the object is going.
    while (!stopFlushing_.wait_for(lock, interval, [this] { return stopping_; })) {
      // flush and forgetAll lock mu_ themselves, so it must be free here. It also lets polls go on
      // during the database write.
      lock.unlock();
      if (auto done = flush(); !done)
        std::cerr << "voskari-server: storage: heartbeats not written yet: " << done.error().text
                  << std::endl;
      if (changedElsewhere && changedElsewhere()) forgetAll();
      lock.lock();
    }
  });
}

Result<void> CachedStorage::flush() {
  // Held for the whole write, even when nothing is gathered. A read that flushes first thus waits
  // for a batch already swapped out but not yet written, and does not show the state before it.
  std::lock_guard order(flushMu_);
  std::map<int64_t, HeartbeatRecord> batch;
  {
    std::lock_guard lock(mu_);
    // The swap keeps mu_ only for a moment; heartbeats arriving during the write start a new map.
    batch.swap(gathered_);
  }
  if (batch.empty()) return {};
  std::vector<HeartbeatRecord> records;
  records.reserve(batch.size());
  for (auto& [device, h] : batch) records.push_back(std::move(h));
  auto written = inner_->saveHeartbeats(records);
  if (!written) {
    // Kept for the next flush, under whatever came meanwhile.
    std::lock_guard lock(mu_);
    // The failed batch is the older part, so it goes in as the earlier one. If it held 2 beats for
    // a PC and 1 came meanwhile, 3 remain, with the newer body and time.
    for (auto& h : records) {
      auto it = gathered_.find(h.device);
      if (it == gathered_.end())
        gathered_.emplace(h.device, std::move(h));
      else
        it->second = merged(std::move(h), it->second);
    }
  }
  return written;
}

void CachedStorage::gather(HeartbeatRecord h) {
  auto it = gathered_.find(h.device);
  if (it == gathered_.end())
    gathered_.emplace(h.device, std::move(h));
  else
    it->second = merged(std::move(it->second), std::move(h));
}

// Tells only how things stand now: the lock is released on return, and the entry may be gone by
// the next call. It does not count as a use of the token, so recent_ keeps its order.
bool CachedStorage::answersFromMemory(const std::string& accessHash, bool idleToo) {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(accessHash);
  return it != tokens_.end() && (!idleToo || idle_.contains(it->second.check.device));
}

// By value: the caller's string may be the node of recent_ that goes here.
void CachedStorage::forgetToken(std::string hash) {
  auto it = tokens_.find(hash);
  if (it == tokens_.end()) return;
  // Copied, because the entry holding it is erased before tokensOf_ is looked up.
  auto device = it->second.check.device;
  recent_.erase(it->second.age);
  tokens_.erase(it);
  if (auto of = tokensOf_.find(device); of != tokensOf_.end()) {
    of->second.erase(hash);
    // Empty sets go too, so tokensOf_ lists only PCs that have a token in the cache.
    if (of->second.empty()) tokensOf_.erase(of);
  }
}

void CachedStorage::forgetDevice(int64_t device) {
  // Counted even when nothing is kept for the PC: a checkAccess now waiting for the storage may
  // carry the old answer and must not keep it.
  ++changes_;
  auto of = tokensOf_.find(device);
  if (of == tokensOf_.end()) return;
  for (const auto& hash : of->second) {
    // Used without a test for end(): each hash in tokensOf_ has its entry in tokens_. Code that
    // adds or removes a token must update both.
    auto it = tokens_.find(hash);
    recent_.erase(it->second.age);
    tokens_.erase(it);
  }
  tokensOf_.erase(of);
}

void CachedStorage::workQueued(int64_t device) {
  std::lock_guard lock(mu_);
  // Stops a takeCommands that is under way from marking the PC idle after this command came in.
  ++changes_;
  idle_.erase(device);
}

void CachedStorage::deviceChanged(int64_t device) {
  std::lock_guard lock(mu_);
  forgetDevice(device);
}

// gathered_ stays: it holds data not yet written, not copies of what the storage has.
void CachedStorage::forgetAll() {
  std::lock_guard lock(mu_);
  ++changes_;
  tokens_.clear();
  recent_.clear();
  tokensOf_.clear();
  idle_.clear();
}

Result<std::optional<TokenCheck>> CachedStorage::checkAccess(const std::string& accessHash) {
  uint64_t before = 0;
  {
    std::lock_guard lock(mu_);
    if (auto it = tokens_.find(accessHash); it != tokens_.end()) {
      // splice moves the node without invalidating the iterator kept in the entry. Expiry is not
      // looked at here; it goes back to the caller in the TokenCheck.
      recent_.splice(recent_.begin(), recent_, it->second.age);
      return it->second.check;
    }
    // Read under the same lock as the failed lookup, so that no change can slip in between the
    // two.
    before = changes_;
  }
  VSK_TRY(check, inner_->checkAccess(accessHash));
  // Unknown tokens are not kept: guessing must not fill the cache.
  if (!check || maxTokens_ == 0) return check;
  std::lock_guard lock(mu_);
  // The counter is shared by all PCs, so a change to another PC also keeps this answer out, at the
  // cost of one more storage call later. The token may also be there already, put in by a parallel
  // check of the same hash.
  if (changes_ != before || tokens_.contains(accessHash)) return check;
  // maxTokens_ is above zero here, so a full cache has at least one entry and recent_.back()
  // exists.
  if (tokens_.size() >= maxTokens_) forgetToken(recent_.back());
  // Goes in before the entry, which needs the iterator to this node.
  recent_.push_front(accessHash);
  tokens_.emplace(accessHash, Entry{*check, recent_.begin()});
  tokensOf_[check->device].insert(accessHash);
  return check;
}

Result<std::vector<QueuedCommand>> CachedStorage::takeCommands(int64_t device, Time at) {
  uint64_t before = 0;
  {
    std::lock_guard lock(mu_);
    if (idle_.contains(device)) return std::vector<QueuedCommand>{};
    before = changes_;
  }
  VSK_TRY(taken, inner_->takeCommands(device, at));
  std::lock_guard lock(mu_);
  // Marks the PC idle even when commands were handed out. This relies on inner_ taking the whole
  // queue at once, as MemoryStorage does.
  if (changes_ == before) idle_.insert(device);
  return taken;
}

Result<std::optional<int64_t>> CachedStorage::queueCommand(int64_t device, const NewCommand& c) {
  // The command is stored before the PC stops being idle. The other way round, a poll in between
  // could find the queue empty and mark the PC idle again, leaving the command waiting.
  auto id = inner_->queueCommand(device, c);
  workQueued(device);
  return id;
}

// Succeeds without touching the storage; a failed write shows up later, in the result of flush.
Result<void> CachedStorage::saveHeartbeat(HeartbeatRecord h) {
  std::lock_guard lock(mu_);
  gather(std::move(h));
  return {};
}

Result<void> CachedStorage::saveHeartbeats(const std::vector<HeartbeatRecord>& batch) {
  std::lock_guard lock(mu_);
  for (const auto& h : batch) gather(h);
  return {};
}

Result<void> CachedStorage::touch(int64_t device, Time at) {
  std::lock_guard lock(mu_);
  // Zero beats and a null body make this a record that merged() uses for its time alone.
  gather(HeartbeatRecord{device, nullptr, at, "", "", "", 0});
  return {};
}

Result<int64_t> CachedStorage::link(const LinkRecord& l, const TokenPair& tokens) {
  auto id = inner_->link(l, tokens);
  // Linking again may end tokens the PC had before, so their kept checks have to go.
  if (id) deviceChanged(*id);
  return id;
}

Result<bool> CachedStorage::rotate(const std::string& refreshHash, const TokenPair& next,
                                   Time now) {
  auto rotated = inner_->rotate(refreshHash, next, now);
  // The rotation ended the PC's expired access tokens: whatever is kept of
  // expired tokens goes, so that they are answered as unknown from now on.
  std::lock_guard lock(mu_);
  ++changes_;
  // Collected first, since forgetToken erases from tokens_ and would upset the loop over it. The
  // sweep covers all PCs, as the refresh hash does not tell here whose it is. A token expiring
  // exactly at `now` goes too.
  std::vector<std::string> ended;
  for (const auto& [hash, entry] : tokens_)
    if (entry.check.expires <= now) ended.push_back(hash);
  for (const auto& hash : ended) forgetToken(hash);
  return rotated;
}

Result<void> CachedStorage::unlink(int64_t device) {
  // Storage first: forgetting earlier would let a parallel check fetch and keep the old answer
  // again.
  auto done = inner_->unlink(device);
  deviceChanged(device);
  return done;
}

Result<bool> CachedStorage::changeDevice(int64_t id, const DeviceChange& c, Time now) {
  auto changed = inner_->changeDevice(id, c, now);
  deviceChanged(id);
  return changed;
}

// Reads that show heartbeats and last-seen times write the gathered ones first.
Result<std::optional<DeviceRecord>> CachedStorage::device(int64_t id) {
  VSK_CHECK(flush());
  return inner_->device(id);
}

Result<std::optional<DeviceRecord>> CachedStorage::findDevice(int64_t account,
                                                              const std::string& uid) {
  VSK_CHECK(flush());
  return inner_->findDevice(account, uid);
}

Result<std::vector<DeviceRecord>> CachedStorage::devices() {
  VSK_CHECK(flush());
  return inner_->devices();
}

Result<std::vector<DeviceRecord>> CachedStorage::accountDevices(int64_t account) {
  VSK_CHECK(flush());
  return inner_->accountDevices(account);
}

// The rest passes straight through.
Result<std::optional<int64_t>> CachedStorage::addAccount(const AccountRecord& a) {
  return inner_->addAccount(a);
}
Result<std::optional<AccountRecord>> CachedStorage::findAccount(std::string_view login) {
  return inner_->findAccount(login);
}
Result<std::optional<AccountRecord>> CachedStorage::account(int64_t id) {
  return inner_->account(id);
}
Result<bool> CachedStorage::renameAccount(int64_t id, const std::string& name) {
  return inner_->renameAccount(id, name);
}
Result<std::vector<AccountRecord>> CachedStorage::accounts() {
  return inner_->accounts();
}
// No password is part of a TokenCheck, so nothing kept needs to go.
Result<bool> CachedStorage::setPassword(int64_t id, const std::string& passwordHash) {
  return inner_->setPassword(id, passwordHash);
}
Result<bool> CachedStorage::removeAccount(int64_t id) {
  auto removed = inner_->removeAccount(id);
  // Only the account's id is known here while the kept entries go by PC, so everything is dropped.
  forgetAll();
  return removed;
}
Result<std::optional<int64_t>> CachedStorage::addApiKey(int64_t account, const std::string& hash,
                                                        const std::string& label, Time created) {
  return inner_->addApiKey(account, hash, label, created);
}
Result<std::vector<ApiKeyRecord>> CachedStorage::apiKeys(int64_t account) {
  return inner_->apiKeys(account);
}
// Asked of the storage each time, as are sessions: a removed key or dropped session is not
// remembered by this layer.
Result<std::optional<int64_t>> CachedStorage::apiKeyAccount(const std::string& hash) {
  return inner_->apiKeyAccount(hash);
}
Result<bool> CachedStorage::removeApiKey(int64_t account, int64_t id) {
  return inner_->removeApiKey(account, id);
}
Result<bool> CachedStorage::addSession(const std::string& hash, int64_t account, Time expires) {
  return inner_->addSession(hash, account, expires);
}
Result<std::optional<int64_t>> CachedStorage::sessionAccount(const std::string& hash, Time now) {
  return inner_->sessionAccount(hash, now);
}
Result<void> CachedStorage::dropSession(const std::string& hash) {
  return inner_->dropSession(hash);
}
Result<bool> CachedStorage::addGrant(GrantKind kind, const std::string& hash,
                                     const GrantRecord& g) {
  return inner_->addGrant(kind, hash, g);
}
Result<std::optional<GrantRecord>> CachedStorage::takeGrant(GrantKind kind,
                                                            const std::string& hash) {
  return inner_->takeGrant(kind, hash);
}
Result<void> CachedStorage::dropExpiredGrants(Time now) {
  return inner_->dropExpiredGrants(now);
}
Result<std::optional<int64_t>> CachedStorage::refreshOwner(const std::string& refreshHash) {
  return inner_->refreshOwner(refreshHash);
}
Result<void> CachedStorage::addAnswer(int64_t device, const Json& body, Time at) {
  return inner_->addAnswer(device, body, at);
}
Result<std::optional<CommandRecord>> CachedStorage::command(int64_t id) {
  return inner_->command(id);
}
Result<std::vector<CommandRecord>> CachedStorage::history(int64_t device, int64_t before,
                                                          int64_t limit) {
  return inner_->history(device, before, limit);
}
// Needs no change to idle_: pruning takes commands away and adds none, so an idle PC stays idle.
Result<int64_t> CachedStorage::pruneHistory(int64_t perDevice, Time since) {
  return inner_->pruneHistory(perDevice, since);
}
Result<std::optional<std::vector<Json>>> CachedStorage::answers(int64_t device) {
  return inner_->answers(device);
}
Result<void> CachedStorage::putFile(const std::string& name, const std::string& bytes,
                                    const std::string& sha256) {
  return inner_->putFile(name, bytes, sha256);
}
Result<std::optional<StoredFile>> CachedStorage::file(const std::string& name) {
  return inner_->file(name);
}

}  // namespace vsk::server
