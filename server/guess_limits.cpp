#include "server/guess_limits.h"

#include <algorithm>

namespace vsk::server {
namespace {

constexpr size_t kPruneAbove = 100'000;

}  // namespace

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
