/*
 * Plays the part of the Windows audio objects over the "sound" section of the simulated PC. An
 * enumerator hands out devices, a device hands out its volume control, and the policy object
 * changes the default output. These objects share the SimPc, so a volume or default set through
 * one is seen by the others at their next read. Setters change the section first and then record
 * an event. The sound player makes no sound: it notes a start time and a size, and reports them
 * when stopped.
 */
#include "os/sim/audio.h"

#include <algorithm>

#include "base/json.h"

namespace vsk {

namespace {

// What Windows answers when there is no such device.
constexpr HResult kNotFound = static_cast<HResult>(0x80070490);

// Gives 0 when the level is missing or not a number.
float scalarOf(const Json& obj) {
  auto it = obj.find("level");
  if (it == obj.end() || !it->is_number()) return 0;
  return it->get<float>();
}

// The volume of the default playback device, or of the microphone.
class SimVolume final : public EndpointVolume {
 public:
  // Takes the flow but no device id: the volume objects of all outputs work on the same master
  // level and mute.
  SimVolume(std::shared_ptr<SimPc> pc, AudioFlow flow) : pc_(std::move(pc)), flow_(flow) {}

  HResult getLevel(float& scalar) override {
    scalar = scalarOf(part());
    return kOk;
  }
  HResult setLevel(float scalar) override {
    edit([&](Json& j) { j["level"] = scalar; });
    return kOk;
  }
  HResult getMute(bool& muted) override {
    muted = memberBool(part(), "muted").value_or(false);
    return kOk;
  }
  HResult setMute(bool mute) override {
    edit([&](Json& j) { j["muted"] = mute; });
    return kOk;
  }

 private:
  // Without a microphone this is a null value, which the getters read as level 0 and not muted.
  Json part() const {
    Json sound = pc_->section("sound");
    if (flow_ == AudioFlow::render) return sound;
    return sound.is_object() && sound.contains("mic") ? sound["mic"] : Json();
  }
  // Applies the change to the section itself for playback, or to its "mic" member for capture. The
  // edited part is copied inside the callback, so the event shows the state this change left.
  // Setting the playback level to 0.5 while unmuted records "volume" with muted false and level
  // 0.5; a microphone event carries the mute alone.
  void edit(const std::function<void(Json&)>& change) {
    Json after;
    pc_->change("sound", [&](Json& s) {
      Json& j = flow_ == AudioFlow::render ? s : s["mic"];
      change(j);
      after = j;
    });
    Json detail{{"muted", memberBool(after, "muted").value_or(false)}};
    if (flow_ == AudioFlow::render) detail["level"] = scalarOf(after);
    pc_->record(flow_ == AudioFlow::render ? "volume" : "mic", std::move(detail));
  }

  std::shared_ptr<SimPc> pc_;
  AudioFlow flow_;
};

// The id and name come from the copy of the profile entry taken when the device was handed out;
// the volume goes through the SimPc and stays current.
class SimDevice final : public AudioDevice {
 public:
  SimDevice(std::shared_ptr<SimPc> pc, AudioFlow flow, Json info)
      : pc_(std::move(pc)), flow_(flow), info_(std::move(info)) {}
  HResult activateVolume(std::unique_ptr<EndpointVolume>& out) override {
    out = std::make_unique<SimVolume>(pc_, flow_);
    return kOk;
  }
  std::optional<std::string> id() override { return memberString(info_, "id"); }
  std::optional<std::string> friendlyName() override { return memberString(info_, "name"); }

 private:
  std::shared_ptr<SimPc> pc_;
  AudioFlow flow_;
  Json info_;
};

Json outputsOf(const Json& sound) {
  if (!sound.is_object() || !sound.contains("outputs") || !sound["outputs"].is_array()) {
    return Json::array();
  }
  return sound["outputs"];
}

// Holds a copy of the devices, so count and indexes stay the same while the caller walks the list,
// even if the section changes meanwhile.
class SimDeviceList final : public AudioDeviceList {
 public:
  SimDeviceList(std::shared_ptr<SimPc> pc, AudioFlow flow, Json devices)
      : pc_(std::move(pc)), flow_(flow), devices_(std::move(devices)) {}
  HResult count(uint32_t& n) override {
    n = static_cast<uint32_t>(devices_.size());
    return kOk;
  }
  HResult item(uint32_t index, std::unique_ptr<AudioDevice>& out) override {
    if (index >= devices_.size()) {
      out.reset();                              // Windows hands out no object with a failure
      return static_cast<HResult>(0x80070057);  // E_INVALIDARG
    }
    out = std::make_unique<SimDevice>(pc_, flow_, devices_[index]);
    return kOk;
  }

 private:
  std::shared_ptr<SimPc> pc_;
  AudioFlow flow_;
  Json devices_;
};

// Windows hands out no object with a failure, whatever the pointer held.
HResult notFound(std::unique_ptr<AudioDevice>& out) {
  out.reset();
  return kNotFound;
}

// The simulated PC's one microphone, when it has one.
Json microphone() {
  return Json{{"id", "sim-microphone"}};
}
// An empty object counts as a microphone; a "mic" of another type does not.
bool hasMicrophone(const Json& sound) {
  return sound.is_object() && sound.contains("mic") && sound["mic"].is_object();
}

class SimEnumerator final : public AudioEnumerator {
 public:
  explicit SimEnumerator(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}

  // The role is ignored, as there is one default for all roles. A default that matches no listed
  // output gives the not-found answer, not the first output.
  HResult defaultEndpoint(AudioFlow flow, AudioRole, std::unique_ptr<AudioDevice>& out) override {
    Json sound = pc_->section("sound");
    if (flow == AudioFlow::capture) {
      if (!hasMicrophone(sound)) return notFound(out);
      out = std::make_unique<SimDevice>(pc_, flow, microphone());
      return kOk;
    }
    std::string def = memberString(sound, "default").value_or("");
    for (const Json& o : outputsOf(sound)) {
      if (memberString(o, "id") == def) {
        out = std::make_unique<SimDevice>(pc_, flow, o);
        return kOk;
      }
    }
    return notFound(out);
  }

  // Having no devices is a success with an empty list here, unlike in defaultEndpoint, which
  // fails.
  HResult activeEndpoints(AudioFlow flow, std::unique_ptr<AudioDeviceList>& out) override {
    Json sound = pc_->section("sound");
    Json devices = flow == AudioFlow::render ? outputsOf(sound)
                   : hasMicrophone(sound)    ? Json::array({microphone()})
                                             : Json::array();
    out = std::make_unique<SimDeviceList>(pc_, flow, std::move(devices));
    return kOk;
  }

 private:
  std::shared_ptr<SimPc> pc_;
};

class SimPolicy final : public PolicyConfig {
 public:
  explicit SimPolicy(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  HResult setDefaultEndpoint(const std::string& id, AudioRole role) override {
    bool known = false;
    // The id is checked and stored in the same change, so both see the same list of outputs. An
    // unknown id leaves the default as it was and records no event.
    pc_->change("sound", [&](Json& s) {
      Json outputs = outputsOf(s);
      known = std::any_of(outputs.begin(), outputs.end(),
                          [&](const Json& o) { return memberString(o, "id") == id; });
      // One default for every role is all the simulated PC keeps.
      if (known) s["default"] = id;
    });
    if (!known) return kNotFound;
    pc_->record("audio_output", {{"id", id}, {"role", static_cast<int>(role)}});
    return kOk;
  }

 private:
  std::shared_ptr<SimPc> pc_;
};

}  // namespace

HResult SimAudio::createEnumerator(std::unique_ptr<AudioEnumerator>& out) {
  out = std::make_unique<SimEnumerator>(pc_);
  return kOk;
}

HResult SimAudio::createPolicyConfig(std::unique_ptr<PolicyConfig>& out) {
  out = std::make_unique<SimPolicy>(pc_);
  return kOk;
}

bool SimSound::playLoop(const std::string& wave) {
  // Just an explicit false refuses; a missing "player" compares unequal to false and the sound
  // plays.
  if (memberBool(pc_->section("sound"), "player") == false) return false;
  std::lock_guard lock(mu_);
  // A second start without a stop replaces the time and size of the first, so the next stop
  // records the later sound alone.
  since_ = clock_.steady();
  bytes_ = wave.size();
  return true;
}

void SimSound::stop() {
  std::optional<Instant> since;
  size_t bytes = 0;
  {
    std::lock_guard lock(mu_);
    // Taking the start time out under the lock makes a repeated stop find nothing, so each start
    // is recorded at most once. The lock is released before the event is recorded.
    since = std::exchange(since_, std::nullopt);
    bytes = bytes_;
  }
  if (!since) return;
  // A start at 1000 ms and a stop at 3500 ms give 2500.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steady() - *since);
  pc_->record("sound", {{"bytes", bytes}, {"ms", ms.count()}});
}

}  // namespace vsk
