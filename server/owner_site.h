// The owner's side of the website: signing in and out, API keys, the owner's
// PCs with their last status, pairing codes, commands and their answers, the
// history of a PC, renaming, fast mode, unlinking and update offers. Takes and
// gives the owner API's JSON objects; knows nothing of HTTP, cookies or
// headers (owner_routes does). Every call names the account it acts for, and
// a PC of another account is no PC at all to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/time.h"
#include "server/refusal.h"
#include "server/site.h"
#include "server/storage/storage.h"

namespace vsk::server {

// Sessions last this long from signing in.
inline constexpr std::chrono::hours kSessionLifetime{24 * 30};
// A PC is online when it was seen this recently: two of its 5-second polls and
// a little slack.
inline constexpr std::chrono::seconds kOnlineWithin{15};
// The longest an owner's request waits for a command's answer.
inline constexpr std::chrono::seconds kLongestWait{60};

struct HistoryPolicy {
  int64_t perDevice = 1000;
  std::chrono::hours keepFor{24 * 90};
};

// Who asks: the account, and how and from where, as the PC's history shows it
// ("web from 203.0.113.9", "key 3 from 203.0.113.9").
struct Caller {
  int64_t account = 0;
  std::string origin;
};

// A session just started: the cookie's value and the token changes must carry.
struct SessionStart {
  std::string token;
  std::string csrf;
  Json user;
};

class OwnerSite {
 public:
  OwnerSite(Site& site, Storage& storage, Clock& clock, bool signup);

  std::expected<SessionStart, Refusal> signIn(const Json& req);
  std::expected<SessionStart, Refusal> signUp(const Json& req);
  void signOut(std::string_view sessionToken);
  // The account of a session cookie or an API key; nullopt for none.
  std::optional<int64_t> sessionAccount(std::string_view sessionToken);
  std::optional<int64_t> keyAccount(std::string_view key);
  bool signupAllowed() const { return signup_; }
  std::string loginKeyFor(std::string_view login) { return site_.loginKeyFor(login); }
  // {user, signup}.
  Answer me(int64_t account);

  Answer keys(int64_t account);
  Answer addKey(int64_t account, const Json& req);
  Answer removeKey(int64_t account, int64_t id);

  Answer devices(int64_t account);
  Answer device(int64_t account, int64_t id);
  Answer pair(int64_t account);
  Answer changeDevice(int64_t account, int64_t id, const Json& req);
  Answer unlink(int64_t account, int64_t id);
  Answer history(int64_t account, int64_t id, int64_t before, int64_t limit);

  Answer queue(const Caller& caller, int64_t device, const Json& req);
  // Waits up to `wait` (at most kLongestWait) for the answer.
  Answer command(int64_t account, int64_t id, std::chrono::seconds wait);

  // An update file, by its bytes: kept under its SHA-256, so that owners never
  // replace each other's files.
  Answer storeUpdateFile(const std::string& bytes);
  // Offers a stored file to some of the account's PCs: {file, version, notes,
  // auto, devices: [ids]}; the address is on `origin`.
  Answer offerUpdate(int64_t account, const Json& req, const std::string& origin);

  // Drops what the history policy no longer keeps; gives how many rows went.
  Result<int64_t> pruneHistory(const HistoryPolicy& policy);

 private:
  std::expected<SessionStart, Refusal> startSession(const AccountRecord& a);
  std::expected<DeviceRecord, Refusal> ownDevice(int64_t account, int64_t id);
  Json deviceJson(const DeviceRecord& d, Time now) const;

  Site& site_;
  Storage& storage_;
  Clock& clock_;
  const bool signup_;
  // Requests waiting for an answer at once: each holds a handler thread.
  std::atomic<int> waiting_{0};
};

// The token that changes made with a session's cookie must carry: derived
// from the session token, so that nothing more is kept and a copy of the data
// gives none.
std::string csrfTokenOf(std::string_view sessionToken);

// A command as the owner API shows it; secrets among its parameters (a Wi-Fi
// password) are never shown back.
Json commandJson(const CommandRecord& c);

}  // namespace vsk::server
