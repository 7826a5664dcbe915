// What the agent remembers between runs: one record, held under one lock and
// written whole to state.json after every change.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "os/ports.h"

namespace vsk {

inline constexpr size_t kMaxLogRows = 150;
// The longest token lifetime taken from the website, in seconds (a year): the
// expiry is worked out from it without overflowing.
inline constexpr int64_t kMaxTokenLifetime = 365 * 24 * 3600;
// Every text in the record is bounded (cut at a character boundary), so that
// the file never outgrows what loading reads back, whatever a command carried.
inline constexpr size_t kMaxLogDetail = 1000;
inline constexpr size_t kMaxLogLabel = 200;    // a row's source and action
inline constexpr size_t kMaxStoredName = 256;  // account, e-mail, device, adapter names
inline constexpr size_t kMaxKnownEth = 8;      // wired adapters remembered
// A token longer than this is no token: it is not kept (a cut one would be
// useless too), and the next call refreshes or asks to log in again.
inline constexpr size_t kMaxTokenBytes = 64 * 1024;

struct Settings {
  bool AllowRemote = true;
  bool ConfirmPower = false;
  bool Notify = true;
  bool Startup = true;
  bool AutoUpdate = true;
};

struct LogEntry {
  Time At = kZeroTime;
  std::string Source;  // "website" or "this PC"
  std::string Action;
  bool OK = false;
  std::string Detail;
  // At as the file and the page show it. Formatting a local time costs more than
  // the rest of the row, and every save and every fresh page answer shows many
  // rows: it is formatted once, when the row is made or read.
  std::string AtText;
};

struct State {
  std::string DeviceUID;
  std::string DeviceName;
  bool Linked = false;
  int64_t DeviceID = 0;
  std::string UserName;
  std::string UserEmail;
  Time LinkedAt = kZeroTime;
  std::string LastVersion;
  bool Has11 = false;
  std::string AccessEnc;
  Time AccessExp = kZeroTime;
  std::string RefreshEnc;
  ::vsk::Settings Settings;  // the type named in full, since the field shares its name
  std::vector<LogEntry> Log;
  std::vector<std::string> KnownEth;
};

// The JSON forms, in record order, as the state file and the local API use them.
OrderedJson settingsJSON(const Settings& s);
OrderedJson logEntryJSON(const LogEntry& e);
OrderedJson stateJSON(const State& s);
// Decodes over `s`: keys present with the right type replace, all others stay.
void decodeState(const OrderedJson& file, State& s);
// Cuts every text of the record to its bound.
void keepWithinLimits(State& s);

// What StateStore works with.
struct StateStoreDeps {
  FilePort& files;
  ProtectPort& protector;
  CryptoPort& crypto;
  Clock& clock;
  std::string configDir;
  // Told of a save that failed, for whoever runs the program; the agent carries
  // on with the record in memory. Called with the state lock held.
  std::function<void(const std::string& line)> warn = {};
  // Tells the person at the PC, once until a save works again, that changes are
  // not being kept. Called without the state lock.
  std::function<void(const std::string& message)> cannotSave = {};
};

class StateStore {
 public:
  explicit StateStore(StateStoreDeps deps);

  std::string statePath() const;
  // Fills the record from the file (defaults where it says nothing usable), then
  // runs the one-time settings migration and makes the device identity if needed.
  // A file that is there but cannot be read is first kept as state.json.bad.
  void loadState();
  State getState() const;
  // Runs `read` on the live record under the lock, without copying it; the
  // way for frequent readers of a few fields. `read` must not take any lock.
  void readState(const std::function<void(const State&)>& read) const;
  // Runs the change on the live record, then saves, all under the lock. The
  // change must not take any lock. True when the change reached the file; when
  // not, it still holds in memory until the program ends.
  bool withState(const std::function<void(State&)>& change);
  // Moves on with every load and change of the record, so that a reader can keep
  // what it made from the record until the record changes.
  uint64_t revision() const;

  // Changes for use inside withState.
  void addLog(State& s, std::string source, std::string action, bool ok, std::string detail) const;
  void setTokens(State& s, std::string_view access, std::string_view refresh,
                 int64_t lifetimeSeconds) const;
  static void clearLink(State& s);

  std::string protect(std::string_view text) const;
  std::string unprotect(std::string_view stored) const;

 private:
  // The lock is held. A failure is told to `warn` and, the first time in a row,
  // logged; the message for the person at the PC is then returned, to be shown
  // once the lock is released.
  [[nodiscard]] bool save(std::string& tellUser);
  void keepAside(const std::string& path);

  StateStoreDeps d_;
  mutable std::mutex mu_;
  State state_;
  uint64_t revision_ = 0;
  bool savesFailing_ = false;
};

}  // namespace vsk
