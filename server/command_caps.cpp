/*
 * Maps a command name to the capability it needs, through a fixed table searched from top to
 * bottom. Several commands can share one capability, and a name that is not in the table gives
 * nullopt.
 */
#include "server/command_caps.h"

#include <utility>

namespace vsk::server {
namespace {

constexpr std::pair<std::string_view, std::string_view> kCommands[] = {
    {"status.refresh", "status"},
    {"volume.set", "volume"},
    {"volume.step", "volume"},
    {"volume.mute", "volume"},
    {"audio.output", "audio_out"},
    {"brightness.set", "brightness"},
    {"wifi.scan", "wifi"},
    {"wifi.connect", "wifi"},
    {"wifi.disconnect", "wifi"},
    {"wifi.radio", "wifi_radio"},
    {"ethernet.set", "ethernet"},
    {"bluetooth.radio", "bluetooth"},
    {"display.timeout", "timeout"},
    {"apps.list", "apps"},
    {"battery.health", "battery"},
    {"open.settings", "open"},
    {"open.taskmgr", "open"},
    {"power.lock", "power"},
    {"power.sleep", "power"},
    {"power.hibernate", "hibernate"},
    {"power.restart", "power"},
    {"power.shutdown", "power"},
    {"power.cancel", "power"},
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

}  // namespace

// The match is exact, case included. The view returned points at a string literal, so it stays
// valid after the call.
std::optional<std::string_view> capabilityFor(std::string_view command) {
  for (const auto& [name, cap] : kCommands) {
    if (name == command) return cap;
  }
  return std::nullopt;
}

}  // namespace vsk::server
