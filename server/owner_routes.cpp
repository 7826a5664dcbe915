/*
 * Puts the owner's HTTP API under /api/owner/: it turns requests into calls on a shared OwnerSite
 * and writes the outcome back as JSON. Signing in, signing up and signing out handle their
 * requests directly, since they cannot demand a signed-in caller. The other calls go through a
 * dispatcher that picks the call by HTTP method and identifies the caller before running it; the
 * session query identifies its caller itself. A context with the site, the guess limits and the
 * options is shared by the handlers. Fixed paths go to the router, paths that carry an id to the
 * prefix routes.
 */
#include "server/owner_routes.h"

#include <openssl/crypto.h>

#include <charconv>
#include <functional>

#include "base/text.h"
#include "server/client_address.h"
#include "server/reply.h"

namespace vsk::server {
namespace {

// The trailing slash counts: the handlers of paths with an id cut the path at this size (11) plus
// the length of the word and slash that follow.
constexpr std::string_view kOwner = "/api/owner/";

// Takes the whole text or nothing: "12" gives 12, while "12a", "+5", "0", "-3" and a number too
// large for 64 bits give no value. Zero is therefore free to mean "none" to callers.
std::optional<int64_t> parseID(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v <= 0)
    return std::nullopt;
  return v;
}

// The value of one cookie of the request; "" when it has none by that name.
std::string cookie(const HttpRequest& req, std::string_view name) {
  std::string_view all = req.header("Cookie");
  while (!all.empty()) {
    // With no semicolon left, substr takes the rest and the next line empties `all`, which ends
    // the loop.
    auto semi = all.find(';');
    auto pair = trim(all.substr(0, semi));
    all = semi == std::string_view::npos ? std::string_view{} : all.substr(semi + 1);
    auto eq = pair.find('=');
    // Splits at the first '=' only, so a value may contain more of them: from "a=1; b=x=y", the
    // name b gives "x=y". The first cookie of that name wins.
    if (eq != std::string::npos && std::string_view(pair).substr(0, eq) == name)
      return pair.substr(eq + 1);
  }
  return {};
}

// Compares in a time that does not tell where the bytes differ. The lengths must be compared
// first, because CRYPTO_memcmp reads the same count from both. Two empty values do not match, so a
// missing header cannot pass for a missing token.
bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Built once in addOwnerRoutes and then only read through const references, so handlers can share
// it.
struct Context {
  std::shared_ptr<OwnerSite> owner;
  std::shared_ptr<SiteLimits> limits;
  OwnerRouteOptions options;

  // Setting and clearing go through here because a browser replaces a cookie only when name and
  // path agree. A zero maxAge makes it drop the cookie at once. HttpOnly hides the token from the
  // page's script.
  std::string setCookie(std::string_view value, std::chrono::seconds maxAge) const {
    return std::string(kSessionCookie) + "=" + std::string(value) +
           "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge.count()) +
           (options.secureCookie ? "; Secure" : "");
  }
};

// The caller of an owner call: by API key, or by session cookie, whose
// changes must carry the session's CSRF token.
std::expected<Caller, Refusal> callerOf(const Context& c, const HttpRequest& req) {
  auto address = clientAddress(req, c.options.behindProxy);
  auto key = deviceToken(req);
  // A key, once sent, decides the outcome: a bad one is refused even when a good session cookie
  // comes with it. This branch returns before the CSRF check, which concerns cookies alone.
  if (!key.empty()) {
    auto account = c.owner->keyAccount(key);
    if (!account) return refuse(401, "invalid_key", "The API key is not valid.");
    return Caller{*account, "API key from " + address};
  }
  auto session = cookie(req, kSessionCookie);
  auto account = c.owner->sessionAccount(session);
  if (!account) return refuse(401, "signed_out", "Sign in first.");
  // GET is exempt, so a call registered for GET must not change anything that a foreign page could
  // profit from triggering.
  if (req.method() != "GET" && !sameSecret(req.header("X-CSRF-Token"), csrfTokenOf(session)))
    return refuse(403, "csrf", "The page is out of date. Reload it and try again.");
  return Caller{*account, "web from " + address};
}

// A call that needs a caller; `Call` gets it and gives the answer.
using Call = std::function<Answer(const Caller&, const HttpRequest&)>;
// Lives only for one dispatch, which runs the call before it returns; that is why the lambdas
// below may capture locals by reference.
struct Method {
  std::string_view name;
  Call call;
};

// Answers with the call for the request's method, or 405 naming the allowed ones.
void dispatch(const Context& c, const HttpRequest& req, HttpResponse& res,
              std::initializer_list<Method> methods) {
  // The method is matched before the caller is looked at, so an unsupported method gets 405 even
  // from somebody not signed in.
  for (const auto& m : methods) {
    if (req.method() != m.name) continue;
    auto caller = callerOf(c, req);
    if (!caller) return reply(res, std::unexpected(caller.error()));
    return reply(res, m.call(*caller, req));
  }
  // For a path with GET and POST this builds "GET, POST", used in both the message and the Allow
  // header.
  std::string allowed;
  for (const auto& m : methods) allowed += (allowed.empty() ? "" : ", ") + std::string(m.name);
  reply(res, refuse(405, "method_not_allowed", "Use " + allowed + " here."));
  res.setHeader("Allow", allowed);
}

// The request's JSON object, or an empty one for an empty body.
std::expected<Json, Refusal> bodyOf(const HttpRequest& req) {
  // A body that was cut short must not pass for an empty one, even if what arrived is blank; it
  // goes on to requestObject.
  if (trim(req.body()).empty() && !req.bodyCut()) return Json::object();
  return requestObject(req);
}

// Runs `f` only on a body that parsed; otherwise the refusal becomes the answer and `f` has no
// effect.
Answer withBody(const HttpRequest& req, const std::function<Answer(const Json&)>& f) {
  auto body = bodyOf(req);
  if (!body) return std::unexpected(body.error());
  return f(*body);
}

// Falls back rather than refusing. As parseID wants a positive number, "limit=0", "limit=-5" and
// "limit=x" all give the fallback of 50 in the history call.
int64_t queryNumber(const HttpRequest& req, std::string_view name, int64_t fallback) {
  auto text = req.queryParam(name);
  if (text.empty()) return fallback;
  auto v = parseID(text);
  return v ? *v : fallback;
}

// Ends both sign-in and sign-up. A refusal sets no cookie. The CSRF token travels in the body
// because the script has to send it back in a header and cannot read the cookie.
void startSession(const Context& c, HttpResponse& res,
                  const std::expected<SessionStart, Refusal>& started) {
  if (!started) return reply(res, std::unexpected(started.error()));
  res.setHeader("Set-Cookie", c.setCookie(started->token, kSessionLifetime));
  reply(res, Json{{"user", started->user}, {"csrf", started->csrf}});
}

void signIn(const Context& c, const HttpRequest& req, HttpResponse& res) {
  if (!methodIs(req, res, "POST")) return;
  auto body = requestObject(req);
  if (!body) return reply(res, std::unexpected(body.error()));
  // A missing login counts under the key for an empty name instead of skipping the limit.
  auto account = c.owner->loginKeyFor(memberString(*body, "login").value_or(""));
  auto address = clientAddress(req, c.options.behindProxy);
  // Must come before signIn: while a wait holds, the password is not looked at, so even a right
  // one learns nothing.
  if (auto wait = c.limits->loginWait(account, address); wait.count() > 0)
    return reply(res, rateLimited(wait));
  auto started = c.owner->signIn(*body);
  // Only a password that was really judged counts. Another refusal, such as a malformed request,
  // neither adds a wrong guess nor clears the account.
  if (started || started.error().code == "invalid_credentials")
    c.limits->loginChecked(account, address, started.has_value());
  startSession(c, res, started);
}

void signUp(const Context& c, const HttpRequest& req, HttpResponse& res) {
  if (!methodIs(req, res, "POST")) return;
  auto body = requestObject(req);
  if (!body) return reply(res, std::unexpected(body.error()));
  // With sign-up closed, the site's own answer is passed on and the address is not charged for it.
  if (!c.owner->signupAllowed()) return startSession(c, res, c.owner->signUp(*body));
  auto address = clientAddress(req, c.options.behindProxy);
  if (auto wait = c.limits->signupAddress.wait(address); wait.count() > 0)
    return reply(res, rateLimited(wait));
  // Charged before the attempt and whatever its outcome, so this limit counts sign-ups rather than
  // wrong guesses. No right() follows a success, or one address could create accounts without a
  // wait.
  c.limits->signupAddress.wrong(address);
  startSession(c, res, c.owner->signUp(*body));
}

void signOut(const Context& c, const HttpRequest& req, HttpResponse& res) {
  if (!methodIs(req, res, "POST")) return;
  // Signing out needs no CSRF token: the worst a forged one does is sign the
  // owner out.
  c.owner->signOut(cookie(req, kSessionCookie));
  res.setHeader("Set-Cookie", c.setCookie("", std::chrono::seconds(0)));
  reply(res, Json::object());
}

// Lets a freshly loaded page recover its state from the cookie. Being a GET, it passes callerOf
// without the CSRF token, which the page gets only from this answer.
void session(const Context& c, const HttpRequest& req, HttpResponse& res) {
  if (!methodIs(req, res, "GET")) return;
  auto caller = callerOf(c, req);
  if (!caller) {
    // A page with nobody signed in still needs to know whether to offer sign-up.
    const auto& r = caller.error();
    return replyJSON(res, r.status,
                     Json{{"ok", false},
                          {"error", r.code},
                          {"message", r.message},
                          {"signup", c.owner->signupAllowed()}});
  }
  auto me = c.owner->me(caller->account);
  // Added only to a successful answer; a refusal from me() goes out as it is.
  if (me) (*me)["csrf"] = csrfTokenOf(cookie(req, kSessionCookie));
  reply(res, me);
}

// /api/owner/devices/{id}[/commands|/history]
void deviceRoutes(const Context& c, const HttpRequest& req, HttpResponse& res) {
  // Skips "devices/", 8 characters. For "/api/owner/devices/7/history" the rest is "7/history",
  // giving id 7 and tail "/history". The prefix this handler is registered under guarantees that
  // the path is long enough for substr.
  std::string_view rest = std::string_view(req.path()).substr(kOwner.size() + 8);
  auto slash = rest.find('/');
  auto id = parseID(rest.substr(0, slash));
  std::string_view tail = slash == std::string_view::npos ? "" : rest.substr(slash);
  // Checked before any caller is identified. A lone trailing slash, as in "7/", is an unknown tail
  // and gets 404 too.
  if (!id || (tail != "" && tail != "/commands" && tail != "/history"))
    return reply(res, refuse(404, "not_found", "There is nothing at " + req.path() + "."));
  auto& owner = *c.owner;
  if (tail == "/commands") {
    return dispatch(c, req, res,
                    {{"POST", [&](const Caller& who, const HttpRequest& r) {
                        // Gets the whole Caller, not just the account as the calls below do, so
                        // the text saying where the command came from goes along.
                        return withBody(r, [&](const Json& b) { return owner.queue(who, *id, b); });
                      }}});
  }
  if (tail == "/history") {
    return dispatch(c, req, res, {{"GET", [&](const Caller& who, const HttpRequest& r) {
                                     return owner.history(who.account, *id,
                                                          queryNumber(r, "before", 0),
                                                          queryNumber(r, "limit", 50));
                                   }}});
  }
  dispatch(c, req, res,
           {{"GET",
             [&](const Caller& who, const HttpRequest&) { return owner.device(who.account, *id); }},
            {"PATCH",
             [&](const Caller& who, const HttpRequest& r) {
               return withBody(
                   r, [&](const Json& b) { return owner.changeDevice(who.account, *id, b); });
             }},
            {"DELETE", [&](const Caller& who, const HttpRequest&) {
               return owner.unlink(who.account, *id);
             }}});
}

}  // namespace

// Call it before serving starts, with objects meant to be shared: the handlers keep them alive
// through the context.
void addOwnerRoutes(Router& router, PrefixRoutes& prefixed, std::shared_ptr<OwnerSite> owner,
                    std::shared_ptr<SiteLimits> limits, OwnerRouteOptions options) {
  auto c = std::make_shared<Context>(Context{std::move(owner), std::move(limits), options});
  // Takes a plain function pointer, so the lambdas passed below cannot capture anything and reach
  // shared state only through their Context parameter.
  auto route = [&](std::string_view path,
                   void (*f)(const Context&, const HttpRequest&, HttpResponse&)) {
    router.route(std::string(kOwner) + std::string(path),
                 [c, f](const HttpRequest& req, HttpResponse& res) { f(*c, req, res); });
  };
  route("login", signIn);
  route("signup", signUp);
  route("logout", signOut);
  route("session", session);
  route("keys", [](const Context& c, const HttpRequest& req, HttpResponse& res) {
    dispatch(
        c, req, res,
        {{"GET", [&](const Caller& who, const HttpRequest&) { return c.owner->keys(who.account); }},
         {"POST", [&](const Caller& who, const HttpRequest& r) {
            return withBody(r, [&](const Json& b) { return c.owner->addKey(who.account, b); });
          }}});
  });
  // The exact path lists the devices; with a slash and an id after it, the prefix route further
  // down takes over.
  route("devices", [](const Context& c, const HttpRequest& req, HttpResponse& res) {
    dispatch(c, req, res, {{"GET", [&](const Caller& who, const HttpRequest&) {
                              return c.owner->devices(who.account);
                            }}});
  });
  route("pair", [](const Context& c, const HttpRequest& req, HttpResponse& res) {
    dispatch(c, req, res, {{"POST", [&](const Caller& who, const HttpRequest&) {
                              return c.owner->pair(who.account);
                            }}});
  });
  route("files", [](const Context& c, const HttpRequest& req, HttpResponse& res) {
    dispatch(c, req, res, {{"POST", [&](const Caller&, const HttpRequest& r) -> Answer {
                              // Checked before storing, or a truncated upload would be kept as if
                              // it were the complete file. The caller goes unused here, but
                              // dispatch has still required one.
                              if (r.bodyCut())
                                return refuse(413, "too_large", "The file is too large.");
                              return c.owner->storeUpdateFile(r.body());
                            }}});
  });
  route("updates", [](const Context& c, const HttpRequest& req, HttpResponse& res) {
    dispatch(c, req, res, {{"POST", [&](const Caller& who, const HttpRequest& r) {
                              // Offers point at this server as the PC reaches it.
                              std::string scheme = c.options.secureCookie ? "https://" : "http://";
                              std::string origin = scheme + std::string(r.header("Host"));
                              return withBody(r, [&](const Json& b) {
                                return c.owner->offerUpdate(who.account, b, origin);
                              });
                            }}});
  });

  prefixed.add(std::string(kOwner) + "devices/",
               [c](const HttpRequest& req, HttpResponse& res) { deviceRoutes(*c, req, res); });
  prefixed.add(std::string(kOwner) + "keys/", [c](const HttpRequest& req, HttpResponse& res) {
    // Skips "keys/", 5 characters. Everything after it must be the number, so "7/x" is refused as
    // an unknown key.
    auto id = parseID(std::string_view(req.path()).substr(kOwner.size() + 5));
    if (!id) return reply(res, refuse(404, "unknown_key", "You have no API key with that id."));
    dispatch(*c, req, res, {{"DELETE", [&](const Caller& who, const HttpRequest&) {
                               return c->owner->removeKey(who.account, *id);
                             }}});
  });
  prefixed.add(std::string(kOwner) + "commands/", [c](const HttpRequest& req, HttpResponse& res) {
    auto id = parseID(std::string_view(req.path()).substr(kOwner.size() + 9));
    if (!id) return reply(res, refuse(404, "unknown_command", "There is no command with that id."));
    dispatch(*c, req, res, {{"GET", [&](const Caller& who, const HttpRequest& r) {
                               // Without a usable wait parameter this is zero seconds; "wait=30"
                               // passes 30 seconds on to the site.
                               auto wait = std::chrono::seconds(queryNumber(r, "wait", 0));
                               return c->owner->command(who.account, *id, wait);
                             }}});
  });
}

}  // namespace vsk::server
