// What the core tells the person at the PC: notifications and the tray's tip.
// The desktop layer implements it (the tray on Windows); the Linux build keeps a
// record so that tests and the simulated PC can show what would appear.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vsk {

class Notices {
 public:
  virtual ~Notices() = default;
  virtual void notify(const std::string& title, const std::string& text) = 0;
  // The connection or settings changed: refresh the tray's tip.
  virtual void trayUpdate() = 0;
};

struct Notice {
  std::string title, text;
  bool operator==(const Notice&) const = default;
};

class RecordedNotices final : public Notices {
 public:
  void notify(const std::string& title, const std::string& text) override {
    std::lock_guard lock(mu_);
    shown_.push_back({title, text});
  }
  void trayUpdate() override {
    std::lock_guard lock(mu_);
    ++trayUpdates_;
  }
  std::vector<Notice> shown() const {
    std::lock_guard lock(mu_);
    return shown_;
  }
  int trayUpdates() const {
    std::lock_guard lock(mu_);
    return trayUpdates_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Notice> shown_;
  int trayUpdates_ = 0;
};

}  // namespace vsk
