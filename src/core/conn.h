// The connection status that the app window and the tray show.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "base/notices.h"
#include "base/time.h"

namespace vsk {

struct ConnInfo {
  std::string conn = "starting";  // starting, connected, paused, offline, signed_out
  std::string msg;
  Time lastOK = kZeroTime;  // when "connected" was last set
  bool operator==(const ConnInfo&) const = default;
};

class Connection {
 public:
  Connection(Clock& clock, Notices& notices) : clock_(clock), notices_(notices) {}
  void setConn(const std::string& conn, const std::string& msg);
  ConnInfo getConn() const;
  // Moves on with every change of what getConn gives, so that a reader can keep
  // what it made from it until then.
  uint64_t generation() const;

 private:
  Clock& clock_;
  Notices& notices_;
  mutable std::mutex mu_;
  ConnInfo info_;
  uint64_t generation_ = 0;
};

}  // namespace vsk
