// Gives the browser windows that show the program's pages the program's own
// identity on the taskbar (its app id, relaunch command, name and icons), so
// that Windows groups and pins them as Voskari and not as the browser.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/time.h"
#include "controls/com.h"
#include "os/window_port.h"

namespace vsk {

inline constexpr char kAppUserModelId[] = "Hollisfen.Voskari";

// The titles of the program's pages: "Voskari", anything ending in
// " — Voskari", and "Voskari Setup".
bool isOurTitle(std::string_view title);

// The four properties of a branded window, for the program at `programPath`.
std::vector<std::pair<uint32_t, std::string>> brandProperties(const std::string& programPath);

class Branding {
 public:
  // programPath gives the path a pinned window relaunches: the installed copy
  // when there is one, else the running program.
  Branding(WindowPort& windows, ComWorkers& com, Clock& clock,
           std::function<std::string()> programPath)
      : windows_(windows), com_(com), clock_(clock), programPath_(std::move(programPath)) {}

  // Never returns: looks every 400 ms for the first 30 s (the first window opens
  // then), every 3 s after that. Runs on a thread of its own, once per process.
  [[noreturn]] void brandWindowsLoop();
  // One look: brands new windows of ours, sends the icons again to the others.
  void brandPass();
  // A visible window of the browser's class with one of our titles.
  bool isOurWindow(uintptr_t window);
  void brandWindow(uintptr_t window);

 private:
  WindowPort& windows_;
  ComWorkers& com_;
  Clock& clock_;
  std::function<std::string()> programPath_;
  // Used by the loop's thread only. Handles of closed windows stay: the set
  // only grows, by one per window the program ever opened.
  std::set<uintptr_t> branded_;
  bool iconsLoaded_ = false;
};

}  // namespace vsk
