// The controls of this PC that the commands call, assembled from the areas that
// are built; the rest keep the base's "not available" answer.
#pragma once

#include "controls/alarm.h"
#include "controls/audio.h"
#include "controls/clipboard.h"
#include "controls/controls.h"
#include "controls/desktop_actions.h"

namespace vsk {

class PcControls final : public Controls {
 public:
  PcControls(Audio& audio, Alarm& alarm, Clipboard& clipboard, DesktopActions& actions)
      : audio_(audio), alarm_(alarm), clipboard_(clipboard), actions_(actions) {}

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
  [[nodiscard]] Result<void> ctlMediaKey(const std::string& key) override {
    return actions_.ctlMediaKey(key);
  }
  [[nodiscard]] Result<void> ctlTheme(bool dark) override { return actions_.ctlTheme(dark); }
  void ctlMessage(const std::string& title, const std::string& text) override {
    actions_.ctlMessage(title, text);
  }
  [[nodiscard]] Result<void> ctlEmptyRecycle() override { return actions_.ctlEmptyRecycle(); }

 private:
  Audio& audio_;
  Alarm& alarm_;
  Clipboard& clipboard_;
  DesktopActions& actions_;
};

}  // namespace vsk
