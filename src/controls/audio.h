// Sound: the master volume and mute of the default playback device, the list of
// playback devices and the choice of the default one, and the default
// microphone. Every operation makes its Core Audio objects afresh inside one
// COM work and releases them before it returns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/areas.h"
#include "controls/com.h"
#include "os/audio_port.h"

namespace vsk {

inline constexpr char kNoSpeakers[] = "no speakers or headphones found";
inline constexpr char kNoMicrophone[] = "no microphone found";
inline constexpr char kDeviceGone[] = "that sound device is not connected any more";
inline constexpr char kNoPolicyConfig[] =
    "this version of Windows does not allow changing the sound output from an app";
inline constexpr char kUnnamedDevice[] = "Sound device";
inline constexpr unsigned kMaxOutputs = 20;

// A scalar 0..1 as a level 0..100: ×100 in double precision, halves away from
// zero. A reading outside 0..1 is held to it; NaN is no reading at all.
std::optional<int> levelOf(float scalar);

struct AudioDev {
  std::string id, name;
  bool operator==(const AudioDev&) const = default;
};

struct AudioOutputs {
  std::vector<AudioDev> devices;  // the first kMaxOutputs active ones, in Windows' order
  std::string defaultID;          // empty when Windows has no default
};

struct VolumeReading {
  int level = 0;
  bool muted = false;
};

class Audio final : public AudioCommands {
 public:
  Audio(AudioPort& port, ComWorkers& com) : port_(port), com_(com) {}

  // The playback device's level and mute.
  [[nodiscard]] Result<VolumeReading> getVolume();
  // A level always unmutes, also 0.
  [[nodiscard]] Result<void> ctlVolumeSet(int level) override;
  [[nodiscard]] Result<void> ctlVolumeStep(int delta) override;
  [[nodiscard]] Result<void> ctlVolumeMute(bool mute) override;
  [[nodiscard]] Result<AudioOutputs> audioOutputs();
  [[nodiscard]] Result<void> ctlAudioOutput(const std::string& id) override;
  // {level, muted, outputs, output}; keys that cannot be read are left out.
  Json volumeStatus();
  // {present, muted, level}, or exactly {present: false}.
  Json micStatus();
  [[nodiscard]] Result<void> ctlMicMute(bool mute) override;

 private:
  [[nodiscard]] Result<void> withEndpointVolume(std::function<Result<void>(EndpointVolume&)> work);
  [[nodiscard]] Result<void> withEndpoint(AudioFlow flow,
                                          const std::function<Result<void>(EndpointVolume&)>& work);
  [[nodiscard]] Result<AudioOutputs> listOutputs();

  AudioPort& port_;
  ComWorkers& com_;
};

}  // namespace vsk
