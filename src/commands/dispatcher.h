// The one way every command runs, from the website or from this PC: the
// catalogue check, the capability check, the confirmation of power actions
// from the website, then the command's own row of the catalogue (catalogue.h).
#pragma once

#include <functional>
#include <string>

#include "base/tasks.h"
#include "commands/capabilities.h"
#include "commands/power_plan.h"
#include "controls/controls.h"
#include "os/ports.h"
#include "state/state.h"

namespace vsk {

inline constexpr char kFromWebsite[] = "website";
inline constexpr char kFromThisPC[] = "this PC";

struct Outcome {
  Json result = Json::object();
  // Runs after the answer has gone out (sleep, hibernate, screen off).
  std::function<void()> followUp;
};

// The power actions that a person confirms first (all but cancel and lock):
// asked at the PC when they come from the website, and confirmed on the page.
bool isConfirmedPowerAction(std::string_view command);

// Asks before a power action; true only for Yes within the time-out.
using AskUser = std::function<bool(const std::string& title, const std::string& text,
                                   std::chrono::seconds timeout)>;

struct DispatcherDeps {
  StateStore& store;
  Caps& caps;
  Controls& controls;
  PowerPlan& plan;
  DesktopPort& desktop;
  PowerPort& power;
  Clock& clock;
  AskUser askUser;
  Spawn spawn;  // for messages that stay on screen
};

class Dispatcher {
 public:
  explicit Dispatcher(DispatcherDeps deps) : d_(std::move(deps)) {}
  [[nodiscard]] Result<Outcome> execute(const std::string& source, const std::string& command,
                                        const Json& params);

 private:
  DispatcherDeps d_;
};

}  // namespace vsk
