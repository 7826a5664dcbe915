/*
 * Keeps the simulated PC's JSON profile and its event record behind one mutex, so that ports on
 * different threads can share one object. Profile text passes load's parse and object check and
 * ends in fromJSON, which constructs the object. Readers get copies through section and events;
 * change, record and nextDialogAnswer modify the state under the lock.
 */
#include "os/sim/sim_pc.h"

#include <fstream>
#include <sstream>

#include "os/sim/profiles.h"

namespace vsk {

std::shared_ptr<SimPc> SimPc::load(const std::string& path, std::string* error) {
  std::string text;
  if (path.empty()) {
    text = kLaptopProfile;
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      if (error) *error = "cannot read the simulated PC profile " + path;
      return nullptr;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    text = buf.str();
  }
  auto profile = parseJSON(text);
  if (!profile || !profile->is_object()) {
    if (error) *error = "the simulated PC profile " + path + " is not a JSON object";
    return nullptr;
  }
  return fromJSON(std::move(*profile));
}

std::shared_ptr<SimPc> SimPc::fromJSON(Json profile) {
  if (!profile.is_object()) profile = Json::object();
  return std::shared_ptr<SimPc>(new SimPc(std::move(profile)));
}

Json SimPc::section(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = profile_.find(name);
  return it == profile_.end() ? Json() : *it;
}

void SimPc::change(const std::string& name, const std::function<void(Json&)>& edit) {
  std::lock_guard lock(mu_);
  Json& s = profile_[name];
  if (!s.is_object()) s = Json::object();
  // Runs with mu_ held, and the mutex is not recursive: edit must not call back into this SimPc,
  // so record after change returns.
  edit(s);
}

void SimPc::record(const std::string& kind, Json detail) {
  if (!detail.is_object()) detail = Json{{"value", detail}};
  // Set last, so a "kind" member in the detail gives way to the argument.
  detail["kind"] = kind;
  std::lock_guard lock(mu_);
  if (!eventLog_.empty()) {
    std::ofstream out(eventLog_, std::ios::app | std::ios::binary);
    out << dumpJSON(detail) << "\n";
  }
  // The 129th event pushes out the first and makes dropped_ 1; the log file above gets its line
  // regardless.
  if (events_.size() == kKeptEvents) {
    events_.pop_front();
    ++dropped_;
  }
  events_.push_back(std::move(detail));
}

uint64_t SimPc::droppedEvents() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

void SimPc::setEventLog(std::string path) {
  std::lock_guard lock(mu_);
  eventLog_ = std::move(path);
}

std::vector<Json> SimPc::events() const {
  std::lock_guard lock(mu_);
  return {events_.begin(), events_.end()};
}

std::vector<Json> SimPc::events(const std::string& kind) const {
  std::vector<Json> out;
  // events() takes the lock itself and returns a copy; locking here as well would deadlock.
  for (auto& e : events()) {
    if (e["kind"] == kind) out.push_back(e);
  }
  return out;
}

bool SimPc::nextDialogAnswer() {
  std::lock_guard lock(mu_);
  Json& d = profile_["dialogs"];
  if (!d.is_object()) d = Json::object();
  Json& answers = d["answers"];
  if (answers.is_array() && !answers.empty()) {
    bool a = answers[0].is_boolean() && answers[0].get<bool>();
    // A used answer leaves the profile: [true, false] gives true, false, then the default. An
    // entry that is no boolean counts as false.
    answers.erase(answers.begin());
    return a;
  }
  return memberBool(d, "default").value_or(false);
}

}  // namespace vsk
