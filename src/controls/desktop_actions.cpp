/*
 * Turns each desktop request into calls on the ports the object was built with and keeps nothing
 * between calls, so every status is read afresh. Switching and reading the colour mode meet at one
 * registry key: the switch writes two values there, and the status reads back the first of them.
 */
#include "controls/desktop_actions.h"

#include <cstdint>

#include "base/ignore.h"
#include "controls/com.h"

namespace vsk {

std::vector<RegistryChange> themeChanges(bool dark) {
  // Both values name the light mode, so the flag is inverted: dark writes 0. The order matters,
  // because ctlTheme treats the first change as the decisive one.
  const uint32_t light = dark ? 0 : 1;
  return {RegistryChange::setDword(kThemeKey, "AppsUseLightTheme", light),
          RegistryChange::setDword(kThemeKey, "SystemUsesLightTheme", light)};
}

Result<void> DesktopActions::ctlMediaKey(const std::string& key) {
  struct Key {
    const char* name;
    uint8_t vk;
  };
  static constexpr Key kKeys[] = {
      {"playpause", 0xB3}, {"next", 0xB0}, {"prev", 0xB1}, {"stop", 0xB2}};
  for (const auto& k : kKeys) {
    if (key == k.name) {
      port_.keyEvent(k.vk, kKeyExtended);
      // The release has to follow the press, otherwise the key would count as held down.
      port_.keyEvent(k.vk, kKeyExtended | kKeyUp);
      return {};
    }
  }
  return fail("unknown media key");
}

Result<void> DesktopActions::ctlTheme(bool dark) {
  auto changes = themeChanges(dark);
  // The key is made by the first write; once it is there, a value that does not
  // take is not worth failing the whole switch for.
  if (registry_.apply(changes[0]) == RegistryResult::keyFailed) return fail(kThemeFailed);
  ignore(registry_.apply(changes[1]) == RegistryResult::applied, "the colour mode's second value");
  // Sent after both writes, so that programs which react to it read the new values.
  port_.broadcastSettingChange("ImmersiveColorSet");
  return {};
}

Json DesktopActions::themeStatus() {
  auto light = registry_.readInteger(kThemeKey, "AppsUseLightTheme");
  return Json{{"dark", light && *light == 0}};
}

void DesktopActions::ctlMessage(const std::string& title, const std::string& text) {
  ignore(dialogs_.messageBox(title, text, kShownMessageFlags) != 0,
         "showing a message from the website");
}

std::optional<Json> DesktopActions::recycleStatus() {
  auto bin = port_.queryRecycleBin();
  if (failed(bin.hr)) return std::nullopt;
  return Json{{"items", bin.items}, {"size", bin.bytes}};
}

Result<void> DesktopActions::ctlEmptyRecycle() {
  int32_t hr = port_.emptyRecycleBin();
  // A bin that was already empty is what the caller wanted, so it counts as success.
  if (!failed(hr) || hr == kRecycleBinWasEmpty) return {};
  return std::unexpected(hrErr("Emptying the Recycle Bin", hr));
}

}  // namespace vsk
