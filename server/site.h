// The website's logic: who may log in and link, the tokens and their checks,
// what a PC's calls do and what the control API changes. It keeps nothing of
// its own but the fault switches: everything else goes through the storage
// port. It takes and gives the API's JSON objects but knows nothing of HTTP;
// the routes put it on the wire.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/time.h"
#include "server/faults.h"
#include "server/refusal.h"
#include "server/storage/storage.h"

namespace vsk::server {

inline constexpr std::chrono::minutes kTicketLifetime{5};
inline constexpr std::chrono::minutes kPairCodeLifetime{10};

// The website endpoints, as named after /api/pc/.
inline constexpr std::array<std::string_view, 7> kEndpoints{
    "login.php",     "link_device.php",  "refresh.php",         "unlink_device.php",
    "heartbeat.php", "get_commands.php", "command_response.php"};

class Site {
 public:
  // Access tokens live `tokenLifetime` unless a PC is given its own lifetime.
  Site(Clock& clock, std::chrono::seconds tokenLifetime, Storage& storage);

  // The website API, one call per endpoint. `req` is the request object;
  // `token` the access token the call carried ("" for none).
  Answer login(const Json& req);
  Answer linkDevice(const Json& req);
  Answer refresh(const Json& req);
  Answer unlinkDevice(std::string_view token);
  // By value: the status is kept as it came, not copied.
  Answer heartbeat(std::string_view token, Json req);
  Answer getCommands(std::string_view token);
  Answer commandResponse(std::string_view token, const Json& req);

  // The control API.
  Answer signIn(const Json& req);
  Answer renameAccount(const Json& req);
  Answer pairCode(const Json& req);
  Answer devices();
  Answer queueCommand(const Json& req);
  Answer responses(int64_t deviceID);
  Answer changeDevice(const Json& req);
  Answer setFault(const Json& req);
  Answer storeFile(const Json& req);
  // Offers a stored file as the device's update: its address on `origin`, its
  // size and SHA-256 filled in from the file.
  Answer offerFile(const Json& req, const std::string& origin);

  // For the owner API. The account whose login and password `req` carries, or
  // the refusal invalid_credentials.
  std::expected<AccountRecord, Refusal> passwordAccount(const Json& req);
  // What guessing limits count a login under: the account it names, so that
  // its e-mail and user name share one count; for a login that names none
  // (or storage that fails), the login as typed.
  std::string loginKeyFor(std::string_view login);
  // A fresh pairing code for the account: {code, expires_in}.
  Answer pairCodeFor(int64_t account);
  // Waits until a PC has handed in an answer after the `seen`th one (counted
  // in this process), or until `until`; gives the count now. Answers made by
  // other processes on the same database are not counted: waiters look again
  // at the storage on a short beat as well.
  uint64_t awaitAnswer(uint64_t seen, std::chrono::steady_clock::time_point until);
  uint64_t answersSoFar();

  // The fault for one call of a website endpoint, used up by that call.
  Fault takeFault(std::string_view endpoint);
  bool faultArmed(std::string_view endpoint);
  // True when a heartbeat (or with `poll`, a poll) with this token needs
  // nothing but memory (Storage::answersFromMemory).
  bool answersFromMemory(std::string_view token, bool poll);
  // An uploaded file's bytes; nullptr when there is none by that name.
  std::shared_ptr<const std::string> file(std::string_view name);

  Clock& clock() { return clock_; }

 private:
  // Fresh tokens: their hashes for the storage and the answer for the PC.
  struct Issued {
    TokenPair hashes;
    Json answer;
  };
  std::expected<Issued, Refusal> newTokens(std::optional<int64_t> deviceLifetime);
  Answer link(int64_t account, const Json& req);
  std::expected<TokenCheck, Refusal> checkToken(std::string_view token);
  std::expected<AccountRecord, Refusal> accountNamed(const Json& req);
  Answer view(int64_t device);

  Clock& clock_;
  const std::chrono::seconds tokenLifetime_;
  Storage& storage_;

  std::mutex faultsMu_;
  FaultTable faults_;

  std::mutex answeredMu_;
  std::condition_variable answered_;
  uint64_t answerCount_ = 0;
};

// The account as a PC sees it, and as the control API shows it.
Json userOf(const AccountRecord& a);
Json accountView(const AccountRecord& a);
// A device as the control API lists it.
Json deviceView(const DeviceRecord& d);

// The refusal for a storage that failed; the cause goes to the log.
std::unexpected<Refusal> storageFailed(const Error& e);

}  // namespace vsk::server

// Like VSK_TRY, for a site call that gives an Answer: a failed storage call
// becomes the refusal of storageFailed.
#define VSK_STORED(var, expr)                                                   \
  auto var##_stored = (expr);                                                   \
  if (!var##_stored) return ::vsk::server::storageFailed(var##_stored.error()); \
  auto var = std::move(*var##_stored)
#define VSK_STORED_CHECK(expr)                                                                 \
  do {                                                                                         \
    if (auto stored_ = (expr); !stored_) return ::vsk::server::storageFailed(stored_.error()); \
  } while (0)
