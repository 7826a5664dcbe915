// The controls of this PC that the commands call, assembled from the areas that
// are built; the rest keep the base's "not available" answer.
#pragma once

#include "controls/alarm.h"
#include "controls/apps.h"
#include "controls/audio.h"
#include "controls/brightness.h"
#include "controls/clipboard.h"
#include "controls/controls.h"
#include "controls/desktop_actions.h"
#include "controls/network.h"
#include "controls/power.h"
#include "controls/radios.h"
#include "controls/wifi.h"

namespace vsk {

// The areas the controls come from, named so that adding one changes no caller.
struct PcAreas {
  // References rather than pointers, so leaving an area out fails to compile instead of giving a
  // null at run time.
  Audio& audio;
  Alarm& alarm;
  Clipboard& clipboard;
  DesktopActions& actions;
  Power& power;
  Network& network;
  Apps& apps;
  Brightness& brightness;
  Wifi& wifi;
  Radios& radios;
};

// Forwards each call to the area that owns it and returns that area's answer unchanged. It adds no
// range check, lock or state, so limits and errors are the area's business.
class PcControls final : public Controls {
 public:
  // Only the references are kept, so the PcAreas may be a temporary, but the areas themselves must
  // outlive this object.
  explicit PcControls(PcAreas areas)
      : audio_(areas.audio),
        alarm_(areas.alarm),
        clipboard_(areas.clipboard),
        actions_(areas.actions),
        power_(areas.power),
        network_(areas.network),
        apps_(areas.apps),
        brightness_(areas.brightness),
        wifi_(areas.wifi),
        radios_(areas.radios) {}

  // An override does not inherit [[nodiscard]] from the base, so it is repeated here to warn
  // callers that hold a PcControls.
  [[nodiscard]] Result<void> ctlVolumeSet(int level) override { return audio_.ctlVolumeSet(level); }
  // The sign carries the direction: a delta of -10 reaches the audio area as -10, with no clamping
  // on the way.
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
  // The one control here without a Result: the caller cannot learn from it whether the message was
  // shown.
  void ctlMessage(const std::string& title, const std::string& text) override {
    actions_.ctlMessage(title, text);
  }
  [[nodiscard]] Result<void> ctlEmptyRecycle() override { return actions_.ctlEmptyRecycle(); }
  [[nodiscard]] Result<void> ctlLock() override { return power_.ctlLock(); }
  // One call covers both cases, with restart choosing between them; cancelling goes to the same
  // Power object.
  [[nodiscard]] Result<void> ctlShutdown(int delay, bool restart) override {
    return power_.ctlShutdown(delay, restart);
  }
  [[nodiscard]] Result<void> ctlCancelShutdown() override { return power_.ctlCancelShutdown(); }
  // Both are plain ints, so swapping mains and battery would compile without a warning.
  [[nodiscard]] Result<void> ctlDisplayTimeout(int ac, int dc) override {
    return power_.ctlDisplayTimeout(ac, dc);
  }
  [[nodiscard]] Result<Json> ctlBatteryHealth() override { return power_.ctlBatteryHealth(); }
  [[nodiscard]] Result<void> ctlEthernetSet(const std::string& adapter, bool on) override {
    return network_.ctlEthernetSet(adapter, on);
  }
  [[nodiscard]] Result<Json> ctlApps() override { return apps_.ctlApps(); }
  // Success carries a string back, unlike the other actions here, which return only success or
  // failure.
  [[nodiscard]] Result<std::string> ctlCloseApp(int pid) override { return apps_.ctlCloseApp(pid); }
  // Level comes first, then monitor: (40, 1) asks for level 40 on monitor 1.
  [[nodiscard]] Result<void> ctlBrightnessSet(int level, int monitor) override {
    return brightness_.ctlBrightnessSet(level, monitor);
  }
  [[nodiscard]] Result<Json> ctlWifiScan() override { return wifi_.ctlWifiScan(); }
  [[nodiscard]] Result<void> ctlWifiConnect(const std::string& ssid,
                                            const std::string& password) override {
    return wifi_.ctlWifiConnect(ssid, password);
  }
  [[nodiscard]] Result<void> ctlWifiDisconnect() override { return wifi_.ctlWifiDisconnect(); }
  // Goes to the Wi-Fi area, not to radios_, although both radio switches look alike to a caller.
  [[nodiscard]] Result<void> ctlWifiRadio(bool on) override { return wifi_.ctlWifiRadio(on); }
  [[nodiscard]] Result<void> ctlBluetoothRadio(bool on) override {
    return radios_.ctlBluetoothRadio(on);
  }

 private:
  // Borrowed, never owned or rebound; the reference members also make the class unassignable.
  Audio& audio_;
  Alarm& alarm_;
  Clipboard& clipboard_;
  DesktopActions& actions_;
  Power& power_;
  Network& network_;
  Apps& apps_;
  Brightness& brightness_;
  Wifi& wifi_;
  Radios& radios_;
};

}  // namespace vsk
