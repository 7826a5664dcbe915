// API keys, with which owners' scripts call the owner API: made here for both
// the command line and the owner API, shown once, kept only as their hash.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "server/storage/storage.h"

namespace vsk::server {

inline constexpr char kApiKeyPrefix[] = "vsk_";

struct IssuedKey {
  int64_t id = 0;
  std::string key;  // to show once
};

// A new key for the account; fails when the random source fails or there is
// no such account.
[[nodiscard]] Result<IssuedKey> issueApiKey(Storage& storage, int64_t account,
                                            const std::string& label, Time now);

}  // namespace vsk::server
