#include "core/conn.h"

namespace vsk {

void Connection::setConn(const std::string& conn, const std::string& msg) {
  {
    std::lock_guard lock(mu_);
    info_.conn = conn;
    info_.msg = msg;
    if (conn == "connected") info_.lastOK = clock_.now();
  }
  notices_.trayUpdate();  // outside the lock: the tray reads the status back
}

ConnInfo Connection::getConn() const {
  std::lock_guard lock(mu_);
  return info_;
}

}  // namespace vsk
