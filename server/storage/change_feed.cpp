/*
 * Turns PostgreSQL notifications into calls on a ChangeSink, from a thread of its own. start()
 * connects and listens, then launches run(), which stays in follow() while the connection lasts
 * and reconnects when it is lost. A pipe carries the stop: wait() watches it beside the socket,
 * and the destructor writes to it before joining.
 */
#include "server/storage/change_feed.h"

#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <string_view>

namespace vsk::server {
namespace {

// The pause before every try to reconnect, the first included; a stop cuts it short.
constexpr int kReconnectMs = 1000;

// "work:42" or "device:42".
void tell(ChangeSink& sink, std::string_view payload) {
  auto colon = payload.find(':');
  if (colon == std::string_view::npos) return;
  int64_t device = 0;
  auto digits = payload.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), device);
  // The number must fill the rest of the payload: "work:42x", "work:" and a value too big for 64
  // bits are all ignored, as are unknown words before the colon.
  if (ec != std::errc() || end != digits.data() + digits.size()) return;
  auto what = payload.substr(0, colon);
  if (what == "work")
    sink.workQueued(device);
  else if (what == "device")
    sink.deviceChanged(device);
}

}  // namespace

Result<PgChangeFeed::Conn> PgChangeFeed::listen(const std::string& url) {
  // Conn owns the connection even when connecting failed, since libpq wants PQfinish for those as
  // well. Null comes back only when memory ran out.
  Conn c(PQconnectdb(url.c_str()));
  if (!c || PQstatus(c.get()) != CONNECTION_OK)
    return fail(std::string("postgresql: the change feed cannot connect: ") +
                (c ? PQerrorMessage(c.get()) : "out of memory"));
  auto sql = std::string("LISTEN ") + kChangeChannel;
  PGresult* r = PQexec(c.get(), sql.c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  // A null result counts as a failure for PQresultStatus, and PQclear accepts it. The error text
  // below comes from the connection, so the result can go first.
  PQclear(r);
  if (!ok) return fail(std::string("postgresql: LISTEN failed: ") + PQerrorMessage(c.get()));
  // Only after LISTEN, which was run as a plain blocking call.
  if (PQsetnonblocking(c.get(), 1) != 0) return fail("postgresql: the change feed cannot wait");
  return c;
}

Result<std::shared_ptr<PgChangeFeed>> PgChangeFeed::start(const std::string& url,
                                                          ChangeSink& sink) {
  VSK_TRY(conn, listen(url));
  int wake[2];
  if (pipe(wake) != 0) return fail(std::string("the change feed: pipe: ") + strerror(errno));
  std::shared_ptr<PgChangeFeed> feed(
      new PgChangeFeed(url, sink, std::move(conn), wake[0], wake[1]));
  // The thread gets a bare pointer: a shared_ptr of its own would keep the feed alive, and the
  // destructor that stops the thread would never run.
  feed->thread_ = std::thread([f = feed.get()] { f->run(); });
  return feed;
}

PgChangeFeed::PgChangeFeed(std::string url, ChangeSink& sink, Conn conn, int wakeRead,
                           int wakeWrite)
    : url_(std::move(url)),
      sink_(sink),
      conn_(std::move(conn)),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite) {}

PgChangeFeed::~PgChangeFeed() {
  // The byte is never read, so the pipe stays readable and every later wait() reports the stop
  // too. The ends are closed only after the join, as the thread still polls one of them. A
  // connection attempt under way is waited out.
  char stop = 1;
  if (write(wakeWrite_, &stop, 1) != 1) std::cerr << "voskari-server: change feed: no stop\n";
  if (thread_.joinable()) thread_.join();
  close(wakeRead_);
  close(wakeWrite_);
}

bool PgChangeFeed::wait(int fd, int timeoutMs) {
  pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {fd, POLLIN, 0}};
  // With fd -1 only the pipe is watched, which makes this a sleep that a stop can end. True covers
  // data, timeout and a failed poll alike; the caller finds out by itself whether there is
  // something to read.
  int n = poll(fds, fd >= 0 ? 2 : 1, timeoutMs);
  return !(n > 0 && (fds[0].revents & POLLIN));
}

void PgChangeFeed::run() {
  while (follow()) {
    // Lost: what came meanwhile is unknown.
    sink_.forgetAll();
    // A null conn_ is what keeps the loop below trying.
    conn_.reset();
    while (!conn_) {
      if (!wait(-1, kReconnectMs)) return;
      auto again = listen(url_);
      if (!again) {
        std::cerr << "voskari-server: " << again.error().text << std::endl;
        continue;
      }
      conn_ = std::move(*again);
      // Announcements between the loss and now were missed.
      sink_.forgetAll();
    }
  }
}

bool PgChangeFeed::follow() {
  for (;;) {
    if (!wait(PQsocket(conn_.get()), -1)) return false;
    if (PQconsumeInput(conn_.get()) == 0 || PQstatus(conn_.get()) != CONNECTION_OK) {
      std::cerr << "voskari-server: change feed lost: " << PQerrorMessage(conn_.get()) << std::endl;
      return true;
    }
    // Takes all that were read: one read may bring several, and poll would not wake for those
    // already in libpq's memory. Each is freed only after tell(), which looks into its text.
    while (PGnotify* n = PQnotifies(conn_.get())) {
      tell(sink_, n->extra);
      PQfreemem(n);
    }
  }
}

}  // namespace vsk::server
