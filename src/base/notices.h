// What the core tells the person at the PC: notifications and the tray's tip.
// The desktop layer implements it (the tray on Windows); the simulated PC
// records what would appear.
#pragma once

#include <string>

namespace vsk {

class Notices {
 public:
  virtual ~Notices() = default;
  virtual void notify(const std::string& title, const std::string& text) = 0;
  // The connection or settings changed: refresh the tray's tip.
  virtual void trayUpdate() = 0;
};

}  // namespace vsk
