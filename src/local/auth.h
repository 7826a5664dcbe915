// The access check in front of every API route: the per-start token and, when
// the browser names one, the page's own origin.
#pragma once

#include <string>
#include <string_view>

#include "net/http.h"

namespace vsk {

// Compares in time that does not depend on where the texts differ; texts of
// different lengths never match.
bool tokenMatches(std::string_view given, std::string_view token);

// The token from X-Token (or else the query's t) must match, and an Origin, when
// present, must begin uiURL byte for byte.
bool authorized(const HttpRequest& req, std::string_view uiToken, std::string_view uiURL);

// Wraps a handler: refused requests get 403 "forbidden" and the handler does not run.
Handler auth(Handler h, std::string uiToken, std::string uiURL);

void writeForbidden(HttpResponse& res);

// The access check taken on the header alone, before any body is read (the
// server's screen): a request to an API path (one beginning "/api/") that fails
// it is refused with the same 403; a request that passes it, the page's own
// calls and its first load whose address carries the token, is vouched for, so
// that callers without the token cannot crowd it out.
Admission screenByToken(const HttpRequest& head, HttpResponse& res, std::string_view uiToken,
                        std::string_view uiURL);

}  // namespace vsk
