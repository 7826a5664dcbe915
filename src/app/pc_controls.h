// The controls of this PC that the commands call, assembled from the areas that
// are built; the rest keep the base's "not available" answer.
#pragma once

#include "controls/alarm.h"
#include "controls/audio.h"
#include "controls/clipboard.h"
#include "controls/controls.h"

namespace vsk {

class PcControls final : public Controls {
 public:
  PcControls(Audio& audio, Alarm& alarm, Clipboard& clipboard)
      : audio_(audio), alarm_(alarm), clipboard_(clipboard) {}

  [[nodiscard]] Result<void> ctlVolumeSet(int level) override { return audio_.ctlVolumeSet(level); }
  [[nodiscard]] Result<void> ctlVolumeStep(int delta) override {
    return audio_.ctlVolumeStep(delta);
  }
  [[nodiscard]] Result<void> ctlVolumeMute(bool mute) override {
    return audio_.ctlVolumeMute(mute);
  }
  [[nodiscard]] Result<void> ctlAudioOutput(const std::string& id) override {
    return audio_.ctlAudioOutput(id);
  }
  [[nodiscard]] Result<void> ctlMicMute(bool mute) override { return audio_.ctlMicMute(mute); }
  [[nodiscard]] Result<void> ctlFind(int seconds) override { return alarm_.ctlFind(seconds); }
  [[nodiscard]] Result<void> ctlClipboard(const std::string& text) override {
    return clipboard_.ctlClipboard(text);
  }

 private:
  Audio& audio_;
  Alarm& alarm_;
  Clipboard& clipboard_;
};

}  // namespace vsk
