// The website's JSON API: one POST per call with the fixed headers, answers
// judged by their "ok", the access token kept fresh with the rotating refresh
// token, and the PC unlinked when the website no longer accepts it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/notices.h"
#include "core/conn.h"
#include "os/ports.h"
#include "state/state.h"

namespace vsk {

inline constexpr char kCannotReach[] =
    "cannot reach the website \u2014 check the internet connection";
// A refusal's message and code are shown and stored: longer ones are cut (at a
// character boundary) to what a person reads and a code needs.
inline constexpr size_t kMaxRefusalMessage = 500;
inline constexpr size_t kMaxRefusalCode = 64;

// What ApiClient works with.
struct ApiDeps {
  WebPort& web;
  StateStore& store;
  Clock& clock;
  Notices& notices;
  Connection& conn;
  std::string serviceBase;
};

class ApiClient {
 public:
  explicit ApiClient(ApiDeps deps);

  const std::string& serviceBase() const { return d_.serviceBase; }

  // One exchange; an empty token sends no token headers.
  [[nodiscard]] Result<Json> call(std::string_view endpoint, const std::optional<Json>& request,
                                  std::string_view token);
  // A usable access token: the stored one while it lasts and is not the one the
  // website has just refused, else a refreshed one.
  [[nodiscard]] Result<std::string> accessToken(std::string_view rejected = {});
  // A call with the access token; one refresh and one repeat when the website
  // says the token ran out; any other 401 unlinks the PC.
  [[nodiscard]] Result<Json> authCall(std::string_view endpoint,
                                      const std::optional<Json>& request = std::nullopt);
  // The website refused this PC: clear the link and tell the user, once.
  void unlinkedByServer(std::string_view code);

 private:
  ApiDeps d_;
  std::mutex tokenMu_;  // one token check or refresh at a time
  // The access token last turned back from its stored form, and that form; kept
  // in memory only, so that a poll need not decrypt it again. Under tokenMu_.
  std::string accessEnc_;
  std::string access_;
};

}  // namespace vsk
