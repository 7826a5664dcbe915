// The two accounts that --dev seeds for tests and development, with public
// passwords: demo@example.com (user name demo) and pairing@example.com (user
// name pairing), whose PCs must link with a pairing code.
#pragma once

#include "base/error.h"
#include "server/storage/storage.h"

namespace vsk::server {

inline constexpr char kDevPassword[] = "demo-password";

// Adds whichever of them the storage lacks.
[[nodiscard]] Result<void> seedDevAccounts(Storage& storage);

}  // namespace vsk::server
