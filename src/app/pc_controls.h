// The controls of this PC that the commands call, assembled from the areas that
// are built; the rest keep the base's "not available" answer.
#pragma once

#include "controls/alarm.h"
#include "controls/audio.h"
#include "controls/brightness.h"
#include "controls/clipboard.h"
#include "controls/controls.h"
#include "controls/radios.h"
#include "controls/wifi.h"

namespace vsk {

class PcControls final : public Controls {
 public:
  PcControls(Audio& audio, Alarm& alarm, Clipboard& clipboard, Brightness& brightness, Wifi& wifi,
             Radios& radios)
      : audio_(audio),
        alarm_(alarm),
        clipboard_(clipboard),
        brightness_(brightness),
        wifi_(wifi),
        radios_(radios) {}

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
  [[nodiscard]] Result<void> ctlBrightnessSet(int level, int monitor) override {
    return brightness_.ctlBrightnessSet(level, monitor);
  }
  [[nodiscard]] Result<Json> ctlWifiScan() override { return wifi_.ctlWifiScan(); }
  [[nodiscard]] Result<void> ctlWifiConnect(const std::string& ssid,
                                            const std::string& password) override {
    return wifi_.ctlWifiConnect(ssid, password);
  }
  [[nodiscard]] Result<void> ctlWifiDisconnect() override { return wifi_.ctlWifiDisconnect(); }
  [[nodiscard]] Result<void> ctlWifiRadio(bool on) override { return wifi_.ctlWifiRadio(on); }
  [[nodiscard]] Result<void> ctlBluetoothRadio(bool on) override {
    return radios_.ctlBluetoothRadio(on);
  }

 private:
  Audio& audio_;
  Alarm& alarm_;
  Clipboard& clipboard_;
  Brightness& brightness_;
  Wifi& wifi_;
  Radios& radios_;
};

}  // namespace vsk
