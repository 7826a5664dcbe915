/*
 * Decides from the token and the Origin whether a request may go on. The decision itself is made
 * in authorized; auth applies it around a handler, and screenByToken applies it earlier, to the
 * header alone. Both refuse through writeForbidden.
 */
#include "local/auth.h"

namespace vsk {

bool tokenMatches(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    // Differences gather by OR, so one mismatch keeps diff nonzero whatever follows.
    diff |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return diff == 0;
}

bool authorized(const HttpRequest& req, std::string_view uiToken, std::string_view uiURL) {
  std::string_view given = req.header("X-Token");
  std::string inQuery;
  // The string inQuery keeps the query's text alive, as given is only a view of it.
  if (given.empty()) given = inQuery = req.queryParam("t");
  if (!tokenMatches(given, uiToken)) return false;
  std::string_view origin = req.header("Origin");
  if (origin.empty()) return true;
  // The page's own origin is the address up to its path; a shorter prefix
  // ("http://127.0.0.1:42" of a page on port 4242) is another origin.
  return uiURL.starts_with(origin) && uiURL.size() > origin.size() && uiURL[origin.size()] == '/';
}

void writeForbidden(HttpResponse& res) {
  res.setStatus(403);
  res.setHeader("Content-Type", "text/plain; charset=utf-8");
  res.body() = "forbidden\n";
}

Admission screenByToken(const HttpRequest& head, HttpResponse& res, std::string_view uiToken,
                        std::string_view uiURL) {
  if (authorized(head, uiToken, uiURL)) return Admission::vouched;
  // Outside /api/ a failed check still admits the request, but does not vouch for it.
  if (!head.path().starts_with("/api/")) return Admission::admitted;
  writeForbidden(res);
  return Admission::refused;
}

Handler auth(Handler h, std::string uiToken, std::string uiURL) {
  // The handler owns its strings because it runs after auth has returned.
  return [h = std::move(h), uiToken = std::move(uiToken), uiURL = std::move(uiURL)](
             const HttpRequest& req, HttpResponse& res) {
    if (!authorized(req, uiToken, uiURL)) {
      writeForbidden(res);
      return;
    }
    h(req, res);
  };
}

}  // namespace vsk
