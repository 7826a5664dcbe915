// The Windows controls that the commands call, by their final names. Each area
// overrides its own when it is built; until then a control answers honestly that
// it is not available, and the probe leaves its capability out.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json.h"

namespace vsk {

inline constexpr char kNotAvailable[] = "this control is not available yet";

class Controls {
 public:
  virtual ~Controls() = default;
  [[nodiscard]] virtual Result<void> ctlVolumeSet(int level) { return na(level); }
  [[nodiscard]] virtual Result<void> ctlVolumeStep(int delta) { return na(delta); }
  [[nodiscard]] virtual Result<void> ctlVolumeMute(bool mute) { return na(mute); }
  [[nodiscard]] virtual Result<void> ctlAudioOutput(const std::string& id) { return na(id); }
  [[nodiscard]] virtual Result<void> ctlBrightnessSet(int level, int monitor) {
    return na(level, monitor);
  }
  [[nodiscard]] virtual Result<Json> ctlWifiScan() { return fail(kNotAvailable); }
  [[nodiscard]] virtual Result<void> ctlWifiConnect(const std::string& ssid,
                                                    const std::string& password) {
    return na(ssid, password);
  }
  [[nodiscard]] virtual Result<void> ctlWifiDisconnect() { return na(); }
  [[nodiscard]] virtual Result<void> ctlWifiRadio(bool on) { return na(on); }
  [[nodiscard]] virtual Result<void> ctlEthernetSet(const std::string& adapter, bool on) {
    return na(adapter, on);
  }
  [[nodiscard]] virtual Result<void> ctlBluetoothRadio(bool on) { return na(on); }
  [[nodiscard]] virtual Result<void> ctlDisplayTimeout(int ac, int dc) { return na(ac, dc); }
  [[nodiscard]] virtual Result<Json> ctlApps() { return fail(kNotAvailable); }
  [[nodiscard]] virtual Result<Json> ctlBatteryHealth() { return fail(kNotAvailable); }
  [[nodiscard]] virtual Result<void> ctlLock() { return na(); }
  [[nodiscard]] virtual Result<void> ctlShutdown(int delay, bool restart) {
    return na(delay, restart);
  }
  [[nodiscard]] virtual Result<void> ctlCancelShutdown() { return na(); }
  [[nodiscard]] virtual Result<void> ctlMediaKey(const std::string& key) { return na(key); }
  [[nodiscard]] virtual Result<void> ctlMicMute(bool mute) { return na(mute); }
  [[nodiscard]] virtual Result<void> ctlTheme(bool dark) { return na(dark); }
  [[nodiscard]] virtual Result<void> ctlFind(int seconds) { return na(seconds); }
  // Shows a message and waits until it is closed (run on a task of its own).
  virtual void ctlMessage(const std::string& title, const std::string& text) {
    (void)na(title, text);
  }
  [[nodiscard]] virtual Result<void> ctlClipboard(const std::string& text) { return na(text); }
  // Gives the app's name.
  [[nodiscard]] virtual Result<std::string> ctlCloseApp(int pid) {
    (void)pid;
    return fail(kNotAvailable);
  }
  [[nodiscard]] virtual Result<void> ctlEmptyRecycle() { return na(); }

 private:
  template <class... A>
  [[nodiscard]] static Result<void> na(const A&...) {
    return fail(kNotAvailable);
  }
};

}  // namespace vsk
