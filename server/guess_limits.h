// Back-off for whatever can be guessed: passwords at login, pairing codes at
// linking. Each kind of guess is counted per key (an account, a client
// address); after a number of wrong guesses free of charge, each further one
// makes the key wait, twice as long as the time before, up to a ceiling. A
// right guess clears the key. Kept in memory: a restart forgets, which costs
// an attacker a restart per round and the owner nothing.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "base/time.h"
#include "server/refusal.h"

namespace vsk::server {

struct GuessPolicy {
  int freeGuesses;                 // wrong ones before any wait
  std::chrono::seconds firstWait;  // after the first wrong guess beyond them
  std::chrono::seconds longestWait;
  // A key that has guessed nothing wrong for this long starts over.
  std::chrono::seconds forgetAfter;
};

class GuessLimit {
 public:
  GuessLimit(Clock& clock, GuessPolicy policy) : clock_(clock), policy_(policy) {}

  // How long `key` must wait before its next guess is looked at; zero when it
  // may guess now.
  std::chrono::seconds wait(const std::string& key);
  void wrong(const std::string& key);
  void right(const std::string& key);

 private:
  struct Record {
    int wrong = 0;
    Instant last{};
    Instant until{};  // no guess looked at before this
  };
  // With mu_ held: drops records that would start over anyway, when there are
  // many, so that a flood of addresses cannot grow the table without bound.
  void prune(Instant now);

  Clock& clock_;
  const GuessPolicy policy_;
  std::mutex mu_;
  std::map<std::string, Record, std::less<>> records_;
};

// The website's limits, one set per process, shared by the PCs' login and the
// owners' sign-in so that a password guessed through either counts once.
struct SiteLimits {
  explicit SiteLimits(Clock& clock);

  // How long a login for `account` (Site::loginKeyFor: the account a login
  // names, whichever of its names is typed) from this address must wait.
  std::chrono::seconds loginWait(const std::string& account, const std::string& address);
  // A checked password: a wrong one counts against the account and the
  // address; a right one clears the account, never the address, or a caller
  // could clear its address with an account of its own.
  void loginChecked(const std::string& account, const std::string& address, bool right);

  GuessLimit loginAccount, loginAddress, pairAddress, signupAddress;
};

// The refusal while a limit holds: 429 rate_limited, saying how long.
std::unexpected<Refusal> rateLimited(std::chrono::seconds wait);

}  // namespace vsk::server
