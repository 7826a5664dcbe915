/*
 * Writes JSON answers and reads what requests carry. reply turns an Answer into a status and a
 * body for replyJSON, which also forbids caching. methodIs sends its 405 through reply as well, so
 * a handler must stop when it gives false.
 */
#include "server/reply.h"

#include "base/text.h"

namespace vsk::server {

void replyJSON(HttpResponse& res, int status, const Json& body) {
  res.setStatus(status);
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.setHeader("Cache-Control", "no-store");
  res.body() = dumpJSON(body) + "\n";
}

void reply(HttpResponse& res, const Answer& answer) {
  if (!answer) {
    const auto& r = answer.error();
    replyJSON(res, r.status, Json{{"ok", false}, {"error", r.code}, {"message", r.message}});
    return;
  }
  Json body = answer->is_object() ? *answer : Json::object();
  // Set last, so that an "ok" among the answer's own members cannot override it.
  body["ok"] = true;
  replyJSON(res, 200, body);
}

std::expected<Json, Refusal> requestObject(const HttpRequest& req) {
  // Checked before parsing, so that a cut body is reported as too large and not as bad JSON.
  if (req.bodyCut()) return refuse(413, "too_large", "The request body is too large.");
  auto body = parseJSON(req.body());
  if (!body || !body->is_object()) return badRequest("The request body is not a JSON object.");
  return *body;
}

std::string deviceToken(const HttpRequest& req) {
  auto auth = trim(req.header("Authorization"));
  constexpr std::string_view kBearer = "bearer ";
  // "Bearer" with nothing after it does not match and falls through to X-Device-Token.
  if (auth.size() > kBearer.size() && equalsIgnoreCase(auth.substr(0, kBearer.size()), kBearer))
    return trim(std::string_view(auth).substr(kBearer.size()));
  return trim(req.header("X-Device-Token"));
}

bool methodIs(const HttpRequest& req, HttpResponse& res, std::string_view method) {
  if (req.method() == method) return true;
  reply(res, refuse(405, "method_not_allowed", "Use " + std::string(method) + " here."));
  res.setHeader("Allow", std::string(method));
  return false;
}

}  // namespace vsk::server
