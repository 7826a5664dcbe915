/*
 * Builds one line of text per request and writes it from a hook that runs after the router has
 * answered. requestLogLine does the formatting without any output of its own, and logRequests
 * supplies the time, the client address and the stream.
 */
#include "server/request_log.h"

#include <cstdio>

#include "server/client_address.h"

namespace vsk::server {
namespace {

// The path as it came on the request line, up to the query. Decoded paths are
// not logged: a decoded line end could forge a line of the log.
std::string loggedPath(const HttpRequest& req) {
  auto target = req.message().target();
  std::string_view raw(target.data(), target.size());
  raw = raw.substr(0, raw.find('?'));
  std::string out;
  out.reserve(raw.size());
  // The bytes must be unsigned: as a negative char, 0xC3 would print as more than two hex digits
  // and overflow the four places for "%C3" and its end mark.
  for (unsigned char c : raw) {
    if (c > ' ' && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out.empty() ? "-" : out;
}

}  // namespace

std::string requestLogLine(Time at, const std::string& client, const HttpRequest& req,
                           const HttpResponse& res, std::chrono::steady_clock::duration took) {
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.3f", std::chrono::duration<double, std::milli>(took).count());
  std::string line = formatTime(at, 0);
  line += ' ';
  line += client.empty() ? "-" : client;
  line += ' ';
  line += req.method();
  line += ' ';
  line += loggedPath(req);
  line += ' ';
  // A dropped connection sent no reply, so its status is "-" and its size 0, whatever the response
  // object holds.
  line += res.hangsUp() ? "-" : std::to_string(res.status());
  line += ' ';
  line += std::to_string(res.hangsUp() ? 0 : res.body().size());
  line += ' ';
  line += ms;
  line += '\n';
  return line;
}

void logRequests(Router& router, std::shared_ptr<Clock> clock, bool behindProxy, std::FILE* out) {
  // The hook shares ownership of the clock but not of out, which must stay open while the router
  // serves.
  router.after([clock, behindProxy, out](const HttpRequest& req, const HttpResponse& res,
                                         std::chrono::steady_clock::duration took) {
    auto line = requestLogLine(clock->now(), clientAddress(req, behindProxy), req, res, took);
    std::fwrite(line.data(), 1, line.size(), out);
  });
}

}  // namespace vsk::server
