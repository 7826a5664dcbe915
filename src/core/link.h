// Linking this PC to a website account: password login then approval, or a
// pairing code in one step; and logging out.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/tasks.h"
#include "core/api.h"
#include "core/wake.h"

namespace vsk {

// The last password login, kept in memory between login and approval.
struct PendingLogin {
  std::string ticket;
  std::optional<Json> user;
  Instant at = kNever;
};

// What Linker works with.
struct LinkerDeps {
  ApiClient& api;
  StateStore& store;
  Clock& clock;
  Notices& notices;
  Connection& conn;
  WakeQueue& wake;
  std::function<std::string()> osName;  // the Windows name sent when linking
  Spawn spawn;
};

class Linker {
 public:
  explicit Linker(LinkerDeps deps);

  // Login already trimmed; the password as typed. Gives the account's user object
  // (or none) and keeps the ticket for doLink.
  [[nodiscard]] Result<std::optional<Json>> doLogin(const std::string& login,
                                                    const std::string& password);
  // A non-empty code links by pairing code; an empty one with the pending ticket.
  [[nodiscard]] Result<void> doLink(const std::string& code, const std::string& name);
  // Logs out and unlinks; never fails.
  void doUnlink();

  PendingLogin pendingLogin() const;
  // Moves on with every change of the pending login's user or time.
  uint64_t pendingGeneration() const;
  // Drops the ticket and the user object (the login time stays).
  void cancelLogin();

 private:
  LinkerDeps d_;
  mutable std::mutex pendingMu_;
  PendingLogin pending_;
  uint64_t pendingGeneration_ = 0;
};

}  // namespace vsk
