// The website's random source and file digests, from OpenSSL. Not the agent's
// crypto port: the website runs on Linux only and needs nothing else of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vsk::server {

// Cryptographically random bytes; nullopt only if the source fails.
std::optional<std::string> randomBytes(size_t n);
// The 32 bytes of the SHA-256 digest; nullopt only if OpenSSL fails.
std::optional<std::string> sha256(std::string_view data);

}  // namespace vsk::server
