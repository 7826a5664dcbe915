// The PC's physical wired and wireless adapters, the "network" part of the
// status, the wired adapters remembered in the state (so that a disabled one can
// be switched on again) and switching a wired adapter through netsh, which needs
// the person at the PC to accept the elevation prompt.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "commands/areas.h"
#include "os/network_port.h"
#include "os/ports.h"
#include "os/programs_port.h"
#include "state/state.h"

namespace vsk {

struct Adapter {
  std::string Name;
  std::string Type;  // "ethernet" or "wifi"
  std::string IP;    // the first usable IPv4 address, or ""
  std::string MAC;   // "aa:bb:..", or ""
  bool Up = false;
  bool Gateway = false;
  bool operator==(const Adapter&) const = default;
};

// The adapter as listed, or nullopt when it is not a physical wired or wireless one.
std::optional<Adapter> adapterFrom(const RawAdapter& raw);
// The first IPv4 address of the sockaddrs (plain or ::ffff: mapped) that is not
// link-local, dotted; "" when there is none.
std::string firstIPv4(const std::vector<std::string>& sockaddrs);

// What Network works with.
struct NetworkDeps {
  NetworkPort& port;
  ProgramsPort& programs;
  EnvPort& env;  // SystemRoot
  StateStore& store;
};

class Network final : public EthernetCommands {
 public:
  explicit Network(NetworkDeps deps) : d_(deps) {}

  // The listed adapters in Windows' order; empty when Windows cannot list them.
  std::vector<Adapter> adapters();
  // {online, ip, adapters}; remembers every listed wired adapter.
  Json networkStatus();
  // Adds the name to the state's remembered wired adapters unless it is there or
  // the list is full (the first ones seen are kept).
  void rememberEth(const std::string& name);
  // Only a listed wired adapter or a remembered one can be switched.
  [[nodiscard]] Result<void> ctlEthernetSet(const std::string& name, bool on) override;

 private:
  NetworkDeps d_;
};

}  // namespace vsk
