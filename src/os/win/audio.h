// The Core Audio port over the real COM objects, and the alarm's player over
// PlaySoundW. Calls only: the rules about what a failure means live with the
// sound controls.
#pragma once

#include "os/audio_port.h"

namespace vsk {

class WinAudio final : public AudioPort {
 public:
  [[nodiscard]] HResult createEnumerator(std::unique_ptr<AudioEnumerator>& out) override;
  [[nodiscard]] HResult createPolicyConfig(std::unique_ptr<PolicyConfig>& out) override;
};

class WinSound final : public SoundPort {
 public:
  [[nodiscard]] bool playLoop(const std::string& wave) override;
  void stop() override;
};

}  // namespace vsk
