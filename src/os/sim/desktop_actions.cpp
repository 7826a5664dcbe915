/*
 * Records key presses and settings broadcasts as events without further effect, and keeps the
 * Recycle Bin's item count and size in the "recycle" section.
 */
#include "os/sim/desktop_actions.h"

namespace vsk {
namespace {

constexpr int32_t kFail = static_cast<int32_t>(0x80004005);  // E_FAIL

}  // namespace

void SimDesktopActions::keyEvent(uint8_t virtualKey, uint32_t flags) {
  pc_->record("key", {{"vk", virtualKey}, {"up", (flags & kKeyUp) != 0}});
}

void SimDesktopActions::broadcastSettingChange(const std::string& area) {
  pc_->record("broadcast", {{"area", area}});
}

// A bin marked as failing gives E_FAIL with zero counts; missing counts read as 0.
DesktopActionsPort::RecycleBin SimDesktopActions::queryRecycleBin() {
  Json bin = pc_->section("recycle");
  if (memberBool(bin, "fails").value_or(false)) return {kFail, 0, 0};
  return {0, memberInt(bin, "items").value_or(0), memberInt(bin, "size").value_or(0)};
}

int32_t SimDesktopActions::emptyRecycleBin() {
  int32_t hr = 0;
  Json emptied;
  pc_->change("recycle", [&](Json& bin) {
    if (memberBool(bin, "fails").value_or(false)) {
      hr = kFail;
      return;
    }
    const int64_t items = memberInt(bin, "items").value_or(0);
    if (items == 0) {
      hr = kRecycleBinWasEmpty;
      return;
    }
    // The old counts are saved before they are zeroed, for the event. A failing or already empty
    // bin leaves this null, so no event is recorded.
    emptied = {{"items", items}, {"size", memberInt(bin, "size").value_or(0)}};
    bin["items"] = 0;
    bin["size"] = 0;
  });
  if (!emptied.is_null()) pc_->record("recycle_emptied", std::move(emptied));
  return hr;
}

}  // namespace vsk
