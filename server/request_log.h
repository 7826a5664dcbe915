// The log of requests: one line per request on standard error, for the
// owner's journal. Nothing secret can reach it: no query string, header or
// body is ever written, and the paths of this website carry no secret.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "base/time.h"
#include "net/http.h"

namespace vsk::server {

// "TIME CLIENT METHOD PATH STATUS BYTES MS": the time in UTC, the client
// address, the method, the path as sent without its query (bytes outside
// printable ASCII as %XX), the status ("-" when the connection was dropped
// without one), the reply body's bytes and the milliseconds taken.
std::string requestLogLine(Time at, const std::string& client, const HttpRequest& req,
                           const HttpResponse& res, std::chrono::steady_clock::duration took);

// Writes a line for every request the router answers to `out`, each in one
// write so that lines from different threads never mix.
void logRequests(Router& router, std::shared_ptr<Clock> clock, bool behindProxy, std::FILE* out);

}  // namespace vsk::server
