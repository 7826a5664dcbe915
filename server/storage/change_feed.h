// Keeps several server processes on one PostgreSQL database in step: each
// change that another process must know of (a command queued for a PC; a PC's
// tokens or switches changed) is announced with NOTIFY on kChangeChannel in the
// transaction that makes it, and every process LISTENs on a connection of its
// own and tells its cache. When that connection is lost the cache forgets
// everything, since announcements may have been missed, and the feed connects
// again.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <thread>

#include "base/error.h"
#include "server/storage/cached.h"

namespace vsk::server {

inline constexpr char kChangeChannel[] = "voskari_changes";

class PgChangeFeed {
 public:
  // Connects and listens before it gives the feed, so that no change made
  // after this returns is missed.
  [[nodiscard]] static Result<std::shared_ptr<PgChangeFeed>> start(const std::string& url,
                                                                   ChangeSink& sink);
  ~PgChangeFeed();
  PgChangeFeed(const PgChangeFeed&) = delete;
  PgChangeFeed& operator=(const PgChangeFeed&) = delete;

 private:
  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  using Conn = std::unique_ptr<PGconn, Finish>;
  PgChangeFeed(std::string url, ChangeSink& sink, Conn conn, int wakeRead, int wakeWrite);
  static Result<Conn> listen(const std::string& url);
  void run();
  // False when the feed is to end.
  bool follow();
  // Waits for the connection's socket or the stop; false on stop.
  bool wait(int fd, int timeoutMs);

  std::string url_;
  ChangeSink& sink_;
  Conn conn_;
  int wakeRead_, wakeWrite_;
  std::thread thread_;
};

}  // namespace vsk::server
