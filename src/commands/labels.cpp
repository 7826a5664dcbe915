#include "commands/labels.h"

namespace vsk {

const std::vector<std::pair<std::string_view, std::string_view>>& commandLabels() {
  static const std::vector<std::pair<std::string_view, std::string_view>> labels{
      {"status.refresh", "Refresh status"},
      {"volume.set", "Set volume"},
      {"volume.step", "Change volume"},
      {"volume.mute", "Mute / unmute"},
      {"audio.output", "Change sound output"},
      {"brightness.set", "Set brightness"},
      {"wifi.scan", "Scan Wi-Fi networks"},
      {"wifi.connect", "Connect to Wi-Fi"},
      {"wifi.disconnect", "Disconnect Wi-Fi"},
      {"wifi.radio", "Wi-Fi on / off"},
      {"ethernet.set", "Ethernet on / off"},
      {"bluetooth.radio", "Bluetooth on / off"},
      {"display.timeout", "Screen timeout"},
      {"apps.list", "List running apps"},
      {"battery.health", "Battery health"},
      {"open.settings", "Open Windows Settings"},
      {"open.taskmgr", "Open Task Manager"},
      {"power.lock", "Lock PC"},
      {"power.sleep", "Sleep"},
      {"power.hibernate", "Hibernate"},
      {"power.restart", "Restart"},
      {"power.shutdown", "Shut down"},
      {"power.cancel", "Cancel shutdown"},
      {"media.key", "Media control"},
      {"mic.mute", "Microphone mute"},
      {"display.off", "Turn screen off"},
      {"theme.set", "Dark / light mode"},
      {"pc.find", "Find my PC (sound)"},
      {"message.show", "Show a message"},
      {"url.open", "Open a web link"},
      {"clipboard.set", "Send text to clipboard"},
      {"app.close", "Close an app"},
      {"recycle.empty", "Empty Recycle Bin"},
  };
  return labels;
}

std::optional<std::string> labelFor(std::string_view command) {
  for (const auto& [name, label] : commandLabels()) {
    if (name == command) return std::string(label);
  }
  return std::nullopt;
}

}  // namespace vsk
