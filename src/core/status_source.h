// Where the agent loop gets the machine's status, capabilities and Windows name.
// The commands layer provides the full snapshot; until then a plain one stands in.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"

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

// Knows nothing of the machine yet: an empty snapshot and no capabilities.
class PlainStatus final : public StatusSource {
 public:
  explicit PlainStatus(std::string osName) : os_(std::move(osName)) {}
  Json ctlStatus() override { return Json::object(); }
  std::vector<std::string> caps() override { return {}; }
  std::string osName() override { return os_; }
  Json powerStatus() override { return Json{{"pending", nullptr}}; }

 private:
  std::string os_;
};

}  // namespace vsk
