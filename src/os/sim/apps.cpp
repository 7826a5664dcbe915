/*
 * Answers questions about desktop windows and processes from the "apps" section of the simulated
 * PC, reading the section afresh on each call, so nothing is cached here. A handle from the window
 * list is looked up again by each query. Closing marks a window instead of removing it, because
 * handles may depend on the place in the list.
 */
#include "os/sim/apps.h"

namespace vsk {
namespace {

constexpr uint32_t kDefaultSelf = 4242;

// A window's handle: its "id", or its place in the list counted from 1.
WindowId idOf(const Json& window, size_t index) {
  // The third window without a positive "id" gets handle 3. Explicit ids must stay clear of such
  // places, since lookups stop at the first match.
  int64_t id = wholeNumber(window, "id");
  return id > 0 ? static_cast<WindowId>(id) : static_cast<WindowId>(index + 1);
}

Json windowsOf(const Json& apps) {
  auto it = apps.is_object() ? apps.find("windows") : apps.end();
  return it != apps.end() && it->is_array() ? *it : Json::array();
}

}  // namespace

// An unknown or closed window gives an empty object, so the queries below fall back to their
// defaults, such as visible and an empty title.
Json SimApps::window(WindowId w) const {
  Json list = windowsOf(pc_->section("apps"));
  for (size_t i = 0; i < list.size(); ++i) {
    if (idOf(list[i], i) == w && !memberBool(list[i], "closed").value_or(false)) return list[i];
  }
  return Json::object();
}

std::vector<WindowId> SimApps::topLevelWindows() {
  Json list = windowsOf(pc_->section("apps"));
  std::vector<WindowId> out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!memberBool(list[i], "closed").value_or(false)) out.push_back(idOf(list[i], i));
  }
  return out;
}

bool SimApps::isVisible(WindowId w) {
  return memberBool(window(w), "visible").value_or(true);
}

WindowId SimApps::owner(WindowId w) {
  // Clamped before the cast, so a negative number means no owner.
  return static_cast<WindowId>(std::max<int64_t>(0, wholeNumber(window(w), "owner")));
}

uint64_t SimApps::exStyle(WindowId w) {
  return memberBool(window(w), "tool").value_or(false) ? 0x80 : 0;
}

uint32_t SimApps::cloaked(WindowId w) {
  return memberBool(window(w), "cloaked").value_or(false) ? 2 : 0;  // DWM_CLOAKED_SHELL
}

std::string SimApps::title(WindowId w) {
  return memberString(window(w), "title").value_or("");
}

uint32_t SimApps::processId(WindowId w) {
  return static_cast<uint32_t>(wholeNumber(window(w), "pid"));
}

std::optional<std::string> SimApps::imagePath(uint32_t pid) {
  Json apps = pc_->section("apps");
  // The program's own process is answered before the table is consulted, so the profile need not
  // list it.
  if (pid == currentProcessId())
    return "C:\\Users\\Sim\\AppData\\Local\\Programs\\Voskari\\Voskari.exe";
  auto processes = apps.is_object() ? apps.find("processes") : apps.end();
  if (processes == apps.end() || !processes->is_object()) return std::nullopt;
  return memberString(*processes, std::to_string(pid));
}

void SimApps::postClose(WindowId w) {
  Json closed;
  pc_->change("apps", [&](Json& apps) {
    Json& list = apps["windows"];
    if (!list.is_array()) return;
    for (size_t i = 0; i < list.size(); ++i) {
      if (idOf(list[i], i) != w) continue;
      // Erasing the entry would shift the later places: with the first of two unnumbered windows
      // gone, handle 2 would become handle 1.
      list[i]["closed"] = true;
      closed = list[i];
    }
  });
  if (!closed.is_null())
    pc_->record("app_closed", {{"pid", wholeNumber(closed, "pid")},
                               {"title", memberString(closed, "title").value_or("")}});
}

uint32_t SimApps::currentProcessId() {
  int64_t self = wholeNumber(pc_->section("apps"), "self");
  return self > 0 ? static_cast<uint32_t>(self) : kDefaultSelf;
}

}  // namespace vsk
