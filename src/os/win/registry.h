// The current user's registry changes over advapi32. Calls only: whether a
// failure matters is decided by whoever asked for the change.
#pragma once

#include "os/registry_port.h"

namespace vsk {

class WinRegistry final : public RegistryPort {
 public:
  [[nodiscard]] RegistryResult apply(const RegistryChange& change) override;
  [[nodiscard]] std::optional<uint64_t> readInteger(const std::string& key,
                                                    const std::string& name) override;
};

}  // namespace vsk
