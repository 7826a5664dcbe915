// How many connections the website keeps open at once. Every linked PC holds
// one kept-alive connection, so the cap follows the process's limit on open
// files rather than a fixed number, with a reserve for the database, the log
// and the files it serves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vsk::server {

// Descriptors kept back from the connections.
inline constexpr uint64_t kReservedDescriptors = 64;
// The cap where the limit on open files is unbounded.
inline constexpr size_t kMostConnections = 1'000'000;

// The connections to allow under a limit of `openFiles` descriptors.
size_t connectionCap(uint64_t openFiles);

// Raises the soft limit on open files to the hard one (systems start programs
// with a soft limit of 1024, far below what a busy website needs); gives the
// soft limit in force afterwards, UINT64_MAX for none.
uint64_t raiseOpenFilesLimit();

// The soft limit on open files now, UINT64_MAX for none.
uint64_t openFilesLimit();

}  // namespace vsk::server
