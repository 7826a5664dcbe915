#include "commands/capabilities.h"

namespace vsk {

std::string capFor(std::string_view c) {
  struct Exact {
    std::string_view name, cap;
  };
  static constexpr Exact kExact[] = {
      {"status.refresh", "status"},
      {"audio.output", "audio_out"},
      {"brightness.set", "brightness"},
      {"wifi.radio", "wifi_radio"},
      {"ethernet.set", "ethernet"},
      {"bluetooth.radio", "bluetooth"},
      {"display.timeout", "timeout"},
      {"apps.list", "apps"},
      {"battery.health", "battery"},
      {"power.hibernate", "hibernate"},
      {"media.key", "media"},
      {"mic.mute", "mic"},
      {"display.off", "display_off"},
      {"theme.set", "theme"},
      {"pc.find", "find"},
      {"message.show", "message"},
      {"url.open", "url"},
      {"clipboard.set", "clipboard"},
      {"app.close", "apps"},
      {"recycle.empty", "recycle"},
  };
  // Prefix rules come after the exact names they would otherwise swallow.
  if (c.starts_with("volume.")) return "volume";
  for (const auto& e : kExact) {
    if (e.name == c) return std::string(e.cap);
  }
  if (c.starts_with("wifi.")) return "wifi";
  if (c.starts_with("open.")) return "open";
  return "power";
}

std::vector<std::string> Caps::caps() {
  std::lock_guard lock(mu_);
  auto now = clock_.now();
  if (cached_.empty() || now - madeAt_ > std::chrono::seconds(300)) {
    cached_ = {"status"};
    for (auto& name : probe_()) cached_.push_back(std::move(name));
    madeAt_ = now;
  }
  return cached_;
}

bool Caps::hasCap(std::string_view name) {
  for (const auto& c : caps()) {
    if (c == name) return true;
  }
  return false;
}

}  // namespace vsk
