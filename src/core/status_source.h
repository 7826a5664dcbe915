// Where the agent loop gets the machine's status, capabilities and Windows name.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace vsk {

class StatusSource {
 public:
  virtual ~StatusSource() = default;
  // The machine status snapshot (without "power" and "app").
  virtual Json ctlStatus() = 0;
  virtual std::vector<std::string> caps() = 0;
  // The Windows name and version, as sent to the website.
  virtual std::string osName() = 0;
  // The planned shutdown or restart: {"pending": null} or {"pending", "at"}.
  virtual Json powerStatus() = 0;
};

}  // namespace vsk
