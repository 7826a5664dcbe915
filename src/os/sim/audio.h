// The simulated PC's sound: its playback devices, master volume and mute, its
// microphone, and a sound player that records what played for how long. From the
// profile's "sound" section (every member optional):
//
//   "outputs": [{"id": "...", "name": "..."}]   the active playback devices, in order
//              (an output without "name" has a name that cannot be read),
//   "default": "<id>"                           the default playback device,
//   "level": 0.4, "muted": false                the master volume (scalar 0..1) and mute,
//   "mic": {"level": 0.8, "muted": false}       the default microphone (absent: none),
//   "player": false                             sounds cannot be played
//
// A PC without "sound" has no sound devices at all. Changes are recorded as
// events: "volume" {level, muted}, "mic" {muted}, "audio_output" {id, role},
// "sound" {bytes, ms} when a sound stops.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "base/time.h"
#include "os/audio_port.h"
#include "os/com_port.h"
#include "os/sim/sim_pc.h"

namespace vsk {

// Linux has no COM: a worker thread needs no apartment.
class SimCom final : public ComPort {
 public:
  HResult enterApartment() override { return kOk; }
  void leaveApartment() override {}
};

class SimAudio final : public AudioPort {
 public:
  explicit SimAudio(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}
  HResult createEnumerator(std::unique_ptr<AudioEnumerator>& out) override;
  HResult createPolicyConfig(std::unique_ptr<PolicyConfig>& out) override;

 private:
  std::shared_ptr<SimPc> pc_;
};

class SimSound final : public SoundPort {
 public:
  SimSound(std::shared_ptr<SimPc> pc, Clock& clock) : pc_(std::move(pc)), clock_(clock) {}
  bool playLoop(const std::string& wave) override;
  void stop() override;

 private:
  std::shared_ptr<SimPc> pc_;
  Clock& clock_;
  std::mutex mu_;
  std::optional<Instant> since_;  // while a sound plays
  size_t bytes_ = 0;
};

}  // namespace vsk
