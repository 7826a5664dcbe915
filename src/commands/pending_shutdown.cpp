/*
 * Holds one plan at a time under a lock, an empty kind meaning none; a new record replaces the old
 * one.
 */
#include "commands/pending_shutdown.h"

namespace vsk {

void PendingShutdown::record(const std::string& kind, int64_t delaySeconds) {
  std::lock_guard lock(mu_);
  kind_ = kind;
  at_ = clock_.now() + std::chrono::seconds(delaySeconds);
  due_ = clock_.steady() + std::chrono::seconds(delaySeconds);
}

void PendingShutdown::clear() {
  std::lock_guard lock(mu_);
  kind_.clear();
}

Json PendingShutdown::powerStatus() {
  std::lock_guard lock(mu_);
  // Expiry happens only on reading: with a delay of 60, the plan is dropped by the first read more
  // than 180 seconds after record.
  if (!kind_.empty() && clock_.steady() - due_ > std::chrono::seconds(120)) kind_.clear();
  if (kind_.empty()) return Json{{"pending", nullptr}};
  return Json{{"pending", kind_},
              {"at", std::chrono::floor<std::chrono::seconds>(at_).time_since_epoch().count()}};
}

}  // namespace vsk
