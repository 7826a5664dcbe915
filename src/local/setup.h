// The routes of a setup run (the installer's page) and the watchdog that ends the
// setup process once its page has gone quiet. The installing itself, and
// stopping a running copy first, are install/'s.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "base/notices.h"
#include "base/tasks.h"
#include "base/time.h"
#include "install/install.h"
#include "net/http.h"
#include "os/ports.h"
#include "state/state.h"

namespace vsk {

// The page calls in every 2 seconds; this much quiet means its window is gone.
inline constexpr std::chrono::seconds kSetupQuiet{8};
// After the window was opened (or the person told where to find the page), this
// long without a first call means nobody is coming.
inline constexpr std::chrono::minutes kSetupNobodyCame{2};

// The last time the setup page called in; read and written whole.
class SetupContact {
 public:
  void touch(Instant now) { last_.store(now.time_since_epoch().count()); }
  // The page was shown, or its address told: from now the first call is awaited.
  void opened(Instant now) { opened_.store(now.time_since_epoch().count()); }
  // Whether the page has been quiet for long enough to end the process. Before
  // the first call it has not, unless the page was opened kSetupNobodyCame ago;
  // after an hour or more of quiet (a suspended PC) it has not either.
  bool pageGone(Instant now) const;

 private:
  std::atomic<int64_t> last_{kNever.time_since_epoch().count()};
  std::atomic<int64_t> opened_{kNever.time_since_epoch().count()};
};

struct SetupApp {
  std::string uiToken;
  std::string uiURL;
  Clock& clock;
  Installer& installer;
  StateStore& store;
  Notices& notices;  // stand-alone notifications: a setup run has no tray
  SetupContact& contact;
  std::function<void()> stopRunningCopy;
  std::function<void(int code)> exitProcess;
  Spawn spawn;
};

// Registers /api/setup/info, /api/setup/install, /api/setup/launch and
// /api/alive, each behind the access check.
void setupRoutes(Router& router, const SetupApp& app);

// Once a second until the page has gone quiet; then ends the process.
[[noreturn]] void setupWatchdog(Clock& clock, const SetupContact& contact,
                                const std::function<void(int)>& exitProcess);

}  // namespace vsk
