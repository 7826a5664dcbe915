#include "server/guess_limits.h"

#include <algorithm>

namespace vsk::server {
namespace {

constexpr size_t kPruneAbove = 100'000;

// Wrong passwords, per account and per client address: few per account, as
// its owner types them; more per address, which may be shared by many people.
constexpr GuessPolicy kLoginPerAccount{5, std::chrono::seconds(30), std::chrono::minutes(15),
                                       std::chrono::hours(1)};
constexpr GuessPolicy kLoginPerAddress{20, std::chrono::seconds(30), std::chrono::minutes(15),
                                       std::chrono::hours(1)};
// Wrong pairing codes per client address. A code is one of 24^4 * 8^4 and
// lives 10 minutes: without a limit, a fast client could find the live codes.
constexpr GuessPolicy kPairPerAddress{10, std::chrono::seconds(60), std::chrono::hours(1),
                                      std::chrono::hours(2)};
// New accounts per client address, where the website lets people sign up:
// every attempt counts, so one address cannot fill the database.
constexpr GuessPolicy kSignupPerAddress{3, std::chrono::minutes(10), std::chrono::hours(6),
                                        std::chrono::hours(12)};

}  // namespace

SiteLimits::SiteLimits(Clock& clock)
    : loginAccount(clock, kLoginPerAccount),
      loginAddress(clock, kLoginPerAddress),
      pairAddress(clock, kPairPerAddress),
      signupAddress(clock, kSignupPerAddress) {}

std::chrono::seconds SiteLimits::loginWait(const std::string& account, const std::string& address) {
  return std::max(loginAccount.wait(account), loginAddress.wait(address));
}

void SiteLimits::loginChecked(const std::string& account, const std::string& address, bool right) {
  if (right) {
    loginAccount.right(account);
    return;
  }
  loginAccount.wrong(account);
  loginAddress.wrong(address);
}

std::unexpected<Refusal> rateLimited(std::chrono::seconds wait) {
  return refuse(429, "rate_limited",
                "Too many wrong attempts. Try again in " + std::to_string(wait.count()) +
                    (wait.count() == 1 ? " second." : " seconds."));
}

std::chrono::seconds GuessLimit::wait(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = records_.find(key);
  if (it == records_.end()) return std::chrono::seconds(0);
  auto now = clock_.steady();
  if (it->second.until <= now) return std::chrono::seconds(0);
  // Rounded up: a caller told "0 seconds" must not be refused.
  return std::chrono::ceil<std::chrono::seconds>(it->second.until - now);
}

void GuessLimit::wrong(const std::string& key) {
  std::lock_guard lock(mu_);
  auto now = clock_.steady();
  if (records_.size() > kPruneAbove) prune(now);
  auto& r = records_[key];
  if (r.wrong > 0 && now - r.last >= policy_.forgetAfter) r = Record{};
  r.wrong++;
  r.last = now;
  int beyond = r.wrong - policy_.freeGuesses;
  if (beyond <= 0) return;
  // Doubling, without overflowing the shift for a patient attacker.
  auto wait = policy_.firstWait * (int64_t{1} << std::min(beyond - 1, 30));
  r.until = now + std::min<std::chrono::seconds>(wait, policy_.longestWait);
}

void GuessLimit::right(const std::string& key) {
  std::lock_guard lock(mu_);
  records_.erase(key);
}

void GuessLimit::prune(Instant now) {
  std::erase_if(records_, [&](const auto& r) {
    return r.second.until <= now && now - r.second.last >= policy_.forgetAfter;
  });
}

}  // namespace vsk::server
