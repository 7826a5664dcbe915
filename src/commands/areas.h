// What the commands ask of each area of the PC: one small interface per area,
// implemented directly by the area's logic in controls/ (Audio, Wifi, …) and by
// tests' fakes for just the slice they use. Not the areas' other work (status
// keys, the capability probe): the commands never call that.
#pragma once

#include <string>
#include <type_traits>

#include "base/error.h"
#include "base/json.h"

namespace vsk {

class AudioCommands {
 public:
  virtual ~AudioCommands() = default;
  [[nodiscard]] virtual Result<void> ctlVolumeSet(int level) = 0;
  [[nodiscard]] virtual Result<void> ctlVolumeStep(int delta) = 0;
  [[nodiscard]] virtual Result<void> ctlVolumeMute(bool mute) = 0;
  [[nodiscard]] virtual Result<void> ctlAudioOutput(const std::string& id) = 0;
  [[nodiscard]] virtual Result<void> ctlMicMute(bool mute) = 0;
};

class AlarmCommands {
 public:
  virtual ~AlarmCommands() = default;
  [[nodiscard]] virtual Result<void> ctlFind(int seconds) = 0;
};

class ClipboardCommands {
 public:
  virtual ~ClipboardCommands() = default;
  [[nodiscard]] virtual Result<void> ctlClipboard(const std::string& text) = 0;
};

class DesktopCommands {
 public:
  virtual ~DesktopCommands() = default;
  [[nodiscard]] virtual Result<void> ctlMediaKey(const std::string& key) = 0;
  [[nodiscard]] virtual Result<void> ctlTheme(bool dark) = 0;
  // Shows a message and waits until it is closed (run on a task of its own).
  virtual void ctlMessage(const std::string& title, const std::string& text) = 0;
  [[nodiscard]] virtual Result<void> ctlEmptyRecycle() = 0;
};

class PowerCommands {
 public:
  virtual ~PowerCommands() = default;
  [[nodiscard]] virtual Result<void> ctlLock() = 0;
  [[nodiscard]] virtual Result<void> ctlShutdown(int delay, bool restart) = 0;
  [[nodiscard]] virtual Result<void> ctlCancelShutdown() = 0;
  [[nodiscard]] virtual Result<void> ctlDisplayTimeout(int ac, int dc) = 0;
  [[nodiscard]] virtual Result<Json> ctlBatteryHealth() = 0;
};

class EthernetCommands {
 public:
  virtual ~EthernetCommands() = default;
  [[nodiscard]] virtual Result<void> ctlEthernetSet(const std::string& adapter, bool on) = 0;
};

class AppsCommands {
 public:
  virtual ~AppsCommands() = default;
  [[nodiscard]] virtual Result<Json> ctlApps() = 0;
  // Gives the app's name.
  [[nodiscard]] virtual Result<std::string> ctlCloseApp(int pid) = 0;
};

class BrightnessCommands {
 public:
  virtual ~BrightnessCommands() = default;
  [[nodiscard]] virtual Result<void> ctlBrightnessSet(int level, int monitor) = 0;
};

class WifiCommands {
 public:
  virtual ~WifiCommands() = default;
  [[nodiscard]] virtual Result<Json> ctlWifiScan() = 0;
  [[nodiscard]] virtual Result<void> ctlWifiConnect(const std::string& ssid,
                                                    const std::string& password) = 0;
  [[nodiscard]] virtual Result<void> ctlWifiDisconnect() = 0;
  [[nodiscard]] virtual Result<void> ctlWifiRadio(bool on) = 0;
};

class BluetoothCommands {
 public:
  virtual ~BluetoothCommands() = default;
  [[nodiscard]] virtual Result<void> ctlBluetoothRadio(bool on) = 0;
};

// An area left out (nullptr) answers its commands with kNotAvailable, after their
// parameters have been checked: a build or a test without it still words every
// refusal the same way.
struct Areas {
  AudioCommands* audio = nullptr;
  AlarmCommands* alarm = nullptr;
  ClipboardCommands* clipboard = nullptr;
  DesktopCommands* desktop = nullptr;
  PowerCommands* power = nullptr;
  EthernetCommands* ethernet = nullptr;
  AppsCommands* apps = nullptr;
  BrightnessCommands* brightness = nullptr;
  WifiCommands* wifi = nullptr;
  BluetoothCommands* bluetooth = nullptr;
};

inline constexpr char kNotAvailable[] = "this control is not available yet";

// The slots of the areas that one object stands for (a test's fake of a few).
template <class T>
Areas areasOf(T& all) {
  Areas a;
  if constexpr (std::is_base_of_v<AudioCommands, T>) a.audio = &all;
  if constexpr (std::is_base_of_v<AlarmCommands, T>) a.alarm = &all;
  if constexpr (std::is_base_of_v<ClipboardCommands, T>) a.clipboard = &all;
  if constexpr (std::is_base_of_v<DesktopCommands, T>) a.desktop = &all;
  if constexpr (std::is_base_of_v<PowerCommands, T>) a.power = &all;
  if constexpr (std::is_base_of_v<EthernetCommands, T>) a.ethernet = &all;
  if constexpr (std::is_base_of_v<AppsCommands, T>) a.apps = &all;
  if constexpr (std::is_base_of_v<BrightnessCommands, T>) a.brightness = &all;
  if constexpr (std::is_base_of_v<WifiCommands, T>) a.wifi = &all;
  if constexpr (std::is_base_of_v<BluetoothCommands, T>) a.bluetooth = &all;
  return a;
}

}  // namespace vsk
