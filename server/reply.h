// How the server puts its answers on the wire: JSON objects that always carry
// "ok", refusals with their HTTP status, and reading what a request sent.
#pragma once

#include <string>
#include <string_view>

#include "net/http.h"
#include "server/refusal.h"

namespace vsk::server {

// Request bodies are kept up to this size; uploads of update files are the
// largest thing anyone sends.
inline constexpr size_t kMaxRequestBody = 32 * 1024 * 1024;

void replyJSON(HttpResponse& res, int status, const Json& body);
// Status 200 with the answer and "ok": true, or the refusal's status with
// {"ok": false, "error", "message"}.
void reply(HttpResponse& res, const Answer& answer);

// The request body as a JSON object, or the refusal for anything else.
std::expected<Json, Refusal> requestObject(const HttpRequest& req);

// The access token from "Authorization: Bearer X", else from X-Device-Token;
// "" when neither carries one.
std::string deviceToken(const HttpRequest& req);

// True when the request uses `method`; otherwise answers 405 and gives false.
bool methodIs(const HttpRequest& req, HttpResponse& res, std::string_view method);

}  // namespace vsk::server
