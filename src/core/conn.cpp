/*
 * Holds the one connection status under a lock and counts its changes, so that a reader can
 * compare counts instead of contents.
 */
#include "core/conn.h"

namespace vsk {

void Connection::setConn(const std::string& conn, const std::string& msg) {
  {
    std::lock_guard lock(mu_);
    ConnInfo next = info_;
    next.conn = conn;
    next.msg = msg;
    if (conn == "connected") next.lastOK = clock_.now();
    // Setting "connected" again also counts once the clock has moved, because lastOK differs.
    if (next != info_) {
      info_ = std::move(next);
      ++generation_;
    }
  }
  notices_.trayUpdate();  // outside the lock: the tray reads the status back
}

uint64_t Connection::generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

ConnInfo Connection::getConn() const {
  std::lock_guard lock(mu_);
  return info_;
}

}  // namespace vsk
