// The website's memory: the PCs linked to each account, their tokens, command
// queues and answers, pairing codes, login tickets, update files and fault
// switches, all behind one lock. It takes and gives the API's JSON objects but
// knows nothing of HTTP; the routes put it on the wire.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "devsite/accounts.h"
#include "devsite/faults.h"
#include "devsite/refusal.h"

namespace vsk::devsite {

inline constexpr std::chrono::minutes kTicketLifetime{5};
inline constexpr std::chrono::minutes kPairCodeLifetime{10};

// The website endpoints, as named after /api/pc/.
inline constexpr std::array<std::string_view, 7> kEndpoints{
    "login.php",     "link_device.php",  "refresh.php",         "unlink_device.php",
    "heartbeat.php", "get_commands.php", "command_response.php"};

class Site {
 public:
  // Access tokens live `tokenLifetime` unless a PC is given its own lifetime.
  Site(Clock& clock, std::chrono::seconds tokenLifetime);

  // The website API, one call per endpoint. `req` is the request object;
  // `token` the access token the call carried ("" for none).
  Answer login(const Json& req);
  Answer linkDevice(const Json& req);
  Answer refresh(const Json& req);
  Answer unlinkDevice(std::string_view token);
  Answer heartbeat(std::string_view token, const Json& req);
  Answer getCommands(std::string_view token);
  Answer commandResponse(std::string_view token, const Json& req);

  // The control API.
  Answer signIn(const Json& req);
  Answer renameAccount(const Json& req);
  Answer pairCode(const Json& req);
  Answer devices() const;
  Answer queueCommand(const Json& req);
  Answer responses(int64_t deviceID) const;
  Answer changeDevice(const Json& req);
  Answer setFault(const Json& req);
  Answer storeFile(const Json& req);
  // Offers a stored file as the device's update: its address on `origin`, its
  // size and SHA-256 filled in from the file.
  Answer offerFile(const Json& req, const std::string& origin);

  // The fault for one call of a website endpoint, used up by that call.
  Fault takeFault(std::string_view endpoint);
  // An uploaded file's bytes; nullptr when there is none by that name.
  std::shared_ptr<const std::string> file(std::string_view name) const;

  Clock& clock() { return clock_; }

 private:
  struct Device {
    int64_t id = 0;
    std::string account;  // the account's e-mail
    std::string uid;
    std::string name;
    std::string os;
    std::string appVersion;
    bool linked = false;
    bool revoked = false;
    std::optional<std::chrono::seconds> tokenLifetime;
    bool fast = false;
    Json update = nullptr;
    int64_t heartbeats = 0;
    Json lastHeartbeat = nullptr;
    Time lastSeen = kZeroTime;
    std::vector<Json> queue;
    std::vector<Json> responses;
  };
  struct AccessToken {
    int64_t device = 0;
    Time expires;
  };
  struct Grant {  // a login ticket or a pairing code
    std::string account;
    std::string deviceUID;  // tickets only: the PC that logged in
    Time expires;
  };

  // All below run with mu_ held.
  Answer link(const std::string& account, const Json& req);
  Answer issueTokens(Device& d);
  void dropTokens(int64_t device);
  std::expected<Device*, Refusal> deviceForToken(std::string_view token);
  std::expected<Device*, Refusal> deviceNamed(const Json& req);
  std::optional<std::string> uniquePairCode();
  Json view(const Device& d) const;
  // The account as the website shows it, with any name given through the
  // control API in place of the seeded one.
  std::string nameOf(const Account& a) const;
  Json userOf(const Account& a) const;
  Json accountView(const Account& a) const;

  Clock& clock_;
  const std::chrono::seconds tokenLifetime_;

  mutable std::mutex mu_;
  std::map<int64_t, Device> devices_;
  std::map<std::string, AccessToken, std::less<>> access_;
  std::map<std::string, int64_t, std::less<>> refresh_;
  std::map<std::string, Grant, std::less<>> tickets_;
  std::map<std::string, Grant, std::less<>> pairCodes_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files_;
  std::map<std::string, std::string, std::less<>> names_;  // account e-mail → display name
  FaultTable faults_;
  int64_t nextCommandId_ = 1;
};

}  // namespace vsk::devsite
