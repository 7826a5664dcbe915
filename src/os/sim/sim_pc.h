// The simulated PC of the Linux build: a JSON profile (a laptop or a desktop)
// that the simulated ports read and change, and a record of everything the PC
// did that a person would see (opened addresses, notifications, messages,
// dialogs and their answers, sounds, sleep), so that tests can assert on it.
// The record keeps the latest events only: a simulated PC that runs for days
// must not grow by what it did.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace vsk {

// The member of an object whose name matches without regard to case, as names
// in the registry do; end() when there is none or obj is no object.
template <class J>
auto findNoCase(J& obj, std::string_view name) {
  if (!obj.is_object()) return obj.end();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (equalsIgnoreCase(it.key(), name)) return it;
  }
  return obj.end();
}

class SimPc {
 public:
  // The profile named by path; "" gives the built-in laptop. nullopt-like
  // failure: an unreadable or invalid profile gives nullptr and the reason.
  static std::shared_ptr<SimPc> load(const std::string& path, std::string* error = nullptr);
  static std::shared_ptr<SimPc> fromJSON(Json profile);

  // A copy of one section of the profile ("machine", "sound", ...), or null.
  Json section(const std::string& name) const;
  // Changes a section in place (it is created as an object when missing).
  void change(const std::string& name, const std::function<void(Json&)>& edit);

  // How many events the record keeps; recording one more drops the oldest.
  static constexpr size_t kKeptEvents = 128;

  // Records one thing the PC did: {"kind": kind, ...detail}.
  void record(const std::string& kind, Json detail = Json::object());
  // The kept events, oldest first.
  std::vector<Json> events() const;
  // Events recorded but no longer kept.
  uint64_t droppedEvents() const;
  // Also appends every event, one JSON line each, to this file ("" for none),
  // so that tests driving the agent as a process can see them.
  void setEventLog(std::string path);
  std::vector<Json> events(const std::string& kind) const;

  // The answer the next dialog gets: scripted answers are used in order; when
  // none is left, the profile's "dialogs.default" (false when absent).
  bool nextDialogAnswer();

 private:
  explicit SimPc(Json profile) : profile_(std::move(profile)) {}
  mutable std::mutex mu_;
  Json profile_;
  std::deque<Json> events_;
  uint64_t dropped_ = 0;
  std::string eventLog_;
};

}  // namespace vsk
