/*
 * Holds one State record in memory and mirrors it to a JSON file. The free functions turn the
 * record into JSON and back and hold it to its size bounds, while StateStore guards the live copy
 * with a mutex. Loading decodes the file over fresh defaults, cuts what is too long, then supplies
 * the migration flag and identity if they are lacking. A change through withState runs on the live
 * record, is cut to the bounds and saved before the lock is released. What the user must be told
 * is gathered under the lock and passed on after it.
 */
#include "state/state.h"

#include <algorithm>

#include "base/hex.h"
#include "base/ignore.h"
#include "base/text.h"
#include "state/protect.h"

namespace vsk {
namespace {

// A state file larger than this is not ours to read; the defaults stand.
constexpr size_t kMaxStateFileBytes = 16 * 1024 * 1024;

OrderedJson timeJSON(Time t) {
  return formatLocalTime(t);
}

// Declared without a body: a field type that has no specialisation below fails to link instead of
// being decoded in some unintended way.
template <class T>
void take(const OrderedJson& obj, std::string_view key, T& field);

template <>
void take(const OrderedJson& obj, std::string_view key, std::string& field) {
  if (auto v = memberString(obj, key)) field = *v;
}
template <>
void take(const OrderedJson& obj, std::string_view key, bool& field) {
  if (auto v = memberBool(obj, key)) field = *v;
}
template <>
void take(const OrderedJson& obj, std::string_view key, int64_t& field) {
  if (auto v = memberInt(obj, key)) field = *v;
}
template <>
void take(const OrderedJson& obj, std::string_view key, Time& field) {
  // Two things can go wrong here, no text under the key or text that is no time, and both leave
  // the field as it was.
  if (auto v = memberString(obj, key)) {
    if (auto t = parseTime(*v)) field = *t;
  }
}

void decodeSettings(const OrderedJson& obj, Settings& s) {
  take(obj, "allowRemote", s.AllowRemote);
  take(obj, "confirmPower", s.ConfirmPower);
  take(obj, "notify", s.Notify);
  take(obj, "startup", s.Startup);
  take(obj, "autoUpdate", s.AutoUpdate);
}

LogEntry decodeLogEntry(const OrderedJson& obj) {
  LogEntry e;
  take(obj, "at", e.At);
  take(obj, "source", e.Source);
  take(obj, "action", e.Action);
  take(obj, "ok", e.OK);
  take(obj, "detail", e.Detail);
  // Made from the parsed time, not copied from the file, so a row whose time could not be read
  // shows kZeroTime in the same format.
  e.AtText = formatLocalTime(e.At);
  return e;
}

// The initialiser follows the field order of LogEntry; a field added in the middle of that struct
// must be added at the same place here.
LogEntry logEntryAt(Time at, std::string source, std::string action, bool ok, std::string detail) {
  return LogEntry{at, std::move(source), std::move(action),
                  ok, std::move(detail), formatLocalTime(at)};
}

// Rows are appended at the end, so the oldest go first: with 153 rows the first 3 are erased. The
// size check also keeps end() - kMaxLogRows from pointing before the start.
void trimLog(std::vector<LogEntry>& log) {
  if (log.size() > kMaxLogRows) log.erase(log.begin(), log.end() - kMaxLogRows);
}

void cut(std::string& text, size_t maxBytes) {
  if (text.size() > maxBytes) text = cutUtf8(std::move(text), maxBytes);
}

}  // namespace

OrderedJson settingsJSON(const Settings& s) {
  OrderedJson j = OrderedJson::object();
  j["allowRemote"] = s.AllowRemote;
  j["confirmPower"] = s.ConfirmPower;
  j["notify"] = s.Notify;
  j["startup"] = s.Startup;
  j["autoUpdate"] = s.AutoUpdate;
  return j;
}

OrderedJson logEntryJSON(const LogEntry& e) {
  OrderedJson j = OrderedJson::object();
  // A row built without its text is formatted here, so the key is filled either way.
  j["at"] = e.AtText.empty() ? timeJSON(e.At) : OrderedJson(e.AtText);
  j["source"] = e.Source;
  j["action"] = e.Action;
  j["ok"] = e.OK;
  j["detail"] = e.Detail;
  return j;
}

OrderedJson stateJSON(const State& s) {
  OrderedJson j = OrderedJson::object();
  j["deviceUid"] = s.DeviceUID;
  j["deviceName"] = s.DeviceName;
  j["linked"] = s.Linked;
  j["deviceId"] = s.DeviceID;
  j["userName"] = s.UserName;
  j["userEmail"] = s.UserEmail;
  j["linkedAt"] = timeJSON(s.LinkedAt);
  j["lastVersion"] = s.LastVersion;
  j["has11"] = s.Has11;
  j["access"] = s.AccessEnc;
  j["accessExp"] = timeJSON(s.AccessExp);
  j["refresh"] = s.RefreshEnc;
  j["settings"] = settingsJSON(s.Settings);
  // Empty lists are written as null, and read back as empty.
  if (s.Log.empty()) {
    j["log"] = nullptr;
  } else {
    auto& log = j["log"] = OrderedJson::array();
    for (const auto& e : s.Log) log.push_back(logEntryJSON(e));
  }
  if (s.KnownEth.empty()) {
    j["knownEth"] = nullptr;
  } else {
    j["knownEth"] = s.KnownEth;
  }
  return j;
}

void decodeState(const OrderedJson& f, State& s) {
  if (!f.is_object()) return;
  take(f, "deviceUid", s.DeviceUID);
  take(f, "deviceName", s.DeviceName);
  take(f, "linked", s.Linked);
  take(f, "deviceId", s.DeviceID);
  take(f, "userName", s.UserName);
  take(f, "userEmail", s.UserEmail);
  take(f, "linkedAt", s.LinkedAt);
  take(f, "lastVersion", s.LastVersion);
  take(f, "has11", s.Has11);
  take(f, "access", s.AccessEnc);
  take(f, "accessExp", s.AccessExp);
  take(f, "refresh", s.RefreshEnc);
  if (auto it = f.find("settings"); it != f.end() && it->is_object())
    decodeSettings(*it, s.Settings);
  if (auto it = f.find("log"); it != f.end() && it->is_array()) {
    // An array replaces the list instead of adding to it. The null written for an empty list is no
    // array and leaves `s` alone, which reads back as empty because loading starts from a fresh
    // State.
    s.Log.clear();
    for (const auto& row : *it) {
      if (row.is_object()) s.Log.push_back(decodeLogEntry(row));
    }
    trimLog(s.Log);
  }
  if (auto it = f.find("knownEth"); it != f.end() && it->is_array()) {
    s.KnownEth.clear();
    for (const auto& name : *it) {
      if (name.is_string()) s.KnownEth.push_back(name.get<std::string>());
    }
  }
}

void keepWithinLimits(State& s) {
  cut(s.DeviceName, kMaxStoredName);
  cut(s.UserName, kMaxStoredName);
  cut(s.UserEmail, kMaxStoredName);
  cut(s.LastVersion, kMaxStoredName);
  // Protected tokens are longer than the plain ones; twice the bound leaves room.
  if (s.AccessEnc.size() > 2 * kMaxTokenBytes) s.AccessEnc.clear();
  if (s.RefreshEnc.size() > 2 * kMaxTokenBytes) s.RefreshEnc.clear();
  trimLog(s.Log);
  for (auto& row : s.Log) {
    cut(row.Source, kMaxLogLabel);
    cut(row.Action, kMaxLogLabel);
    cut(row.Detail, kMaxLogDetail);
  }
  // The first names stay: of ten, the last two are dropped.
  if (s.KnownEth.size() > kMaxKnownEth) s.KnownEth.resize(kMaxKnownEth);
  for (auto& name : s.KnownEth) cut(name, kMaxStoredName);
}

StateStore::StateStore(StateStoreDeps deps) : d_(std::move(deps)) {}

std::string StateStore::statePath() const {
  return d_.files.joinPath(d_.configDir, "state.json");
}

void StateStore::loadState() {
  std::string tellUser;
  {
    std::lock_guard lock(mu_);
    ++revision_;
    // Back to defaults first, since decoding leaves a field alone when the file says nothing
    // usable about it; values of an earlier load would otherwise survive.
    state_ = State{};
    const std::string path = statePath();
    std::optional<OrderedJson> file;
    auto text = d_.files.readFile(path, kMaxStateFileBytes);
    if (text) file = parseOrderedJSON(*text);
    if (file && file->is_object()) {
      decodeState(*file, state_);
      keepWithinLimits(state_);
    } else if (text || d_.files.fileExists(path)) {
      // Reached when the text is no JSON object, or when the file exists but gave no text. On a
      // first start there is neither, and no warning is raised.
      keepAside(path);
    }
    // A save that fails here is told like any other; loading goes on regardless.
    if (!state_.Has11) {
      // Has11 marks the migration as done. Without it AutoUpdate is turned on even if the file
      // says false; once it is saved, the user's own choice stands. A new record has the flag off
      // too, so a first start also saves here.
      state_.Settings.AutoUpdate = true;
      state_.Has11 = true;
      ignore(save(tellUser), "saving the settings' new defaults");
    }
    // 16 random bytes make 32 hex digits, so an identity of another length, the empty one
    // included, is replaced.
    if (state_.DeviceUID.size() != 32) {
      // Without a random source there is no identity to make; the next start tries again.
      if (auto bytes = d_.crypto.randomBytes(16)) {
        state_.DeviceUID = toHex(*bytes);
        ignore(save(tellUser), "saving the new device identity");
      }
    }
  }
  if (!tellUser.empty() && d_.cannotSave) d_.cannotSave(tellUser);
}

// The identity and the link in an unreadable file may still be worth something
// to the user or to support: the file is moved out of the way, never overwritten.
void StateStore::keepAside(const std::string& path) {
  const std::string bad = path + ".bad";
  const bool kept = d_.files.replaceFile(path, bad);
  std::string detail = kept ? "The settings file could not be read; it was kept as " + bad +
                                  " and Voskari started afresh."
                            : "The settings file could not be read; Voskari started afresh.";
  if (d_.warn) d_.warn(detail);
  // The row needs no save of its own: the record is still at its defaults here, so loadState goes
  // on to the migration, whose save writes it.
  addLog(state_, "this PC", "Settings file unreadable", false, std::move(detail));
}

State StateStore::getState() const {
  std::lock_guard lock(mu_);
  return state_;
}

uint64_t StateStore::revision() const {
  std::lock_guard lock(mu_);
  return revision_;
}

void StateStore::readState(const std::function<void(const State&)>& read) const {
  std::lock_guard lock(mu_);
  read(state_);
}

bool StateStore::withState(const std::function<void(State&)>& change) {
  std::string tellUser;
  bool saved = false;
  {
    std::lock_guard lock(mu_);
    // Moves on even when the change alters nothing; a reader then rebuilds once too often but
    // never keeps something stale.
    ++revision_;
    change(state_);
    keepWithinLimits(state_);
    saved = save(tellUser);
  }
  // Notifying takes other locks, which are never taken inside this one.
  if (!tellUser.empty() && d_.cannotSave) d_.cannotSave(tellUser);
  return saved;
}

// Works on the record it is given and takes no lock. The mutex is not recursive, so locking here
// would deadlock inside withState, loadState and save.
void StateStore::addLog(State& s, std::string source, std::string action, bool ok,
                        std::string detail) const {
  s.Log.push_back(
      logEntryAt(d_.clock.now(), std::move(source), std::move(action), ok, std::move(detail)));
  trimLog(s.Log);
}

void StateStore::setTokens(State& s, std::string_view access, std::string_view refresh,
                           int64_t lifetimeSeconds) const {
  s.AccessEnc = access.size() > kMaxTokenBytes ? "" : protect(access);
  s.RefreshEnc = refresh.size() > kMaxTokenBytes ? "" : protect(refresh);
  // A lifetime from outside is held to a range whose arithmetic cannot overflow.
  const int64_t lifetime = std::clamp<int64_t>(lifetimeSeconds, 0, kMaxTokenLifetime);
  // The stored expiry lies 30 seconds before the real one: a lifetime of 3600 counts as 3570, and
  // 0 gives a time already past.
  s.AccessExp = d_.clock.now() + std::chrono::seconds(lifetime - 30);
}

// The account's name and e-mail and DeviceUID stay, so the record still tells who was linked and
// the PC keeps its identity for the next link.
void StateStore::clearLink(State& s) {
  s.Linked = false;
  s.DeviceID = 0;
  s.AccessEnc.clear();
  s.RefreshEnc.clear();
  s.AccessExp = kZeroTime;
}

std::string StateStore::protect(std::string_view text) const {
  return vsk::protect(d_.protector, text);
}
std::string StateStore::unprotect(std::string_view stored) const {
  return vsk::unprotect(d_.protector, stored);
}

bool StateStore::save(std::string& tellUser) {
  std::string path = statePath();
  std::string tmp = path + ".tmp";
  // Only a complete temporary file replaces the old one; failures leave the old
  // file and keep the record in memory authoritative.
  std::string failed;
  if (!d_.files.writePrivateFile(tmp, dumpJSONIndented(stateJSON(state_)))) {
    failed = "could not write " + tmp;
  } else if (!d_.files.replaceFile(tmp, path)) {
    failed = "could not replace " + path;
  }
  if (failed.empty()) {
    savesFailing_ = false;
    return true;
  }
  if (d_.warn) d_.warn(failed + "; the change is kept in memory");
  // Told once per run of failures; a save that works resets the flag. The row is added after the
  // JSON was made, so it reaches the file with the next save that succeeds.
  if (!savesFailing_) {
    savesFailing_ = true;
    tellUser = "Voskari cannot save its settings in " + d_.configDir +
               ". Changes last only until it stops.";
    addLog(state_, "this PC", "Settings not saved", false, tellUser);
  }
  return false;
}

}  // namespace vsk
