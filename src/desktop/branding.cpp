#include "desktop/branding.h"

#include "base/ignore.h"
#include "base/text.h"

namespace vsk {

bool isOurTitle(std::string_view title) {
  constexpr std::string_view kSuffix = " \u2014 Voskari";
  return title == "Voskari" || title == "Voskari Setup" || title.ends_with(kSuffix);
}

std::vector<std::pair<uint32_t, std::string>> brandProperties(const std::string& programPath) {
  return {{kPropAppId, kAppUserModelId},
          {kPropRelaunchCommand, quotedPath(programPath)},
          {kPropRelaunchIcon, programPath + ",0"},
          {kPropRelaunchName, "Voskari"}};
}

bool Branding::isOurWindow(uintptr_t window) {
  // Cheapest first: most windows fail the first or second test.
  return windows_.isVisible(window) && windows_.className(window) == "Chrome_WidgetWin_1" &&
         isOurTitle(windows_.title(window));
}

void Branding::brandWindow(uintptr_t window) {
  auto props = brandProperties(programPath_());
  // The property store is COM; a failed store still leaves the icons to set.
  ignore(com_.withCOM<bool>([&windows = windows_, window, props]() -> Result<bool> {
    return windows.setProperties(window, props);
  }),
         "giving a browser window the program's identity");
  iconsLoaded_ = windows_.setIcons(window);
}

void Branding::brandPass() {
  for (uintptr_t window : windows_.topWindows()) {
    if (!isOurWindow(window)) continue;
    if (branded_.insert(window).second) {
      brandWindow(window);
    } else if (iconsLoaded_) {
      // The browser puts its own icons back when the page changes.
      ignore(windows_.setIcons(window), "putting the program's icons back on its window");
    }
  }
}

void Branding::brandWindowsLoop() {
  windows_.setProcessAppId(kAppUserModelId);
  const Instant start = clock_.steady();
  for (;;) {
    brandPass();
    const bool early = clock_.steady() - start < std::chrono::seconds(30);
    clock_.sleepFor(early ? std::chrono::milliseconds(400) : std::chrono::seconds(3));
  }
}

}  // namespace vsk
