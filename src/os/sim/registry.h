// The simulated PC's registry of the current user: every change is applied to
// the profile's "userRegistry" section, where a later read finds it, and recorded
// as a "registry" event. The section's form (absent: an empty hive):
//
//   "userRegistry": {"<key path>": {"<value name>": "text" (REG_SZ) | 123 (REG_DWORD)}}
//
// A key exists when it or a key below it is listed; a key whose last value went
// stays listed, empty, as on Windows. Key paths and value names compare without
// regard to case, and keep the spelling they were first written with. The
// machine's own keys, which the status reads, are "machine"."registry"
// (os/sim/status.h), apart from these.
//
// Events: {"kind": "registry", "action": "set" | "delete_value" | "delete_key",
// "key", "name" (not for delete_key), "value" (set only), "result": "applied" |
// "key_failed" | "value_failed"}, for failed changes too.
#pragma once

#include <memory>

#include "os/registry_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimRegistry final : public RegistryPort {
 public:
  explicit SimRegistry(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  [[nodiscard]] RegistryResult apply(const RegistryChange& change) override;
  // Reads are not recorded: only what the PC did is.
  [[nodiscard]] std::optional<uint64_t> readInteger(const std::string& key,
                                                    const std::string& name) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace vsk
