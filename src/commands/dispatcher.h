// The one way every command runs, from the website or from this PC: the
// catalogue check, the capability check, the confirmation of power actions
// from the website, then the command's own row of the catalogue (catalogue.h).
// Not the logging, notifying and answering around it: those are its callers'.
#pragma once

#include <functional>
#include <string>

#include "base/tasks.h"
#include "commands/areas.h"
#include "commands/capabilities.h"
#include "commands/pending_shutdown.h"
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

// Asks before a power action; true only for Yes within the time-out.
using AskUser = std::function<bool(const std::string& title, const std::string& text,
                                   std::chrono::seconds timeout)>;

struct Command;

struct DispatcherDeps {
  StateStore& store;
  Caps& caps;
  Areas areas;
  PendingShutdown& shutdown;
  ShellPort& shell;
  PowerPort& power;
  Clock& clock;
  AskUser askUser;
  Spawn spawn;  // for messages that stay on screen
};

class Dispatcher {
 public:
  explicit Dispatcher(DispatcherDeps deps) : d_(std::move(deps)) {}
  // `command` is the caller's lookup in the catalogue (nullptr: not in it).
  [[nodiscard]] Result<Outcome> execute(const std::string& source, const Command* command,
                                        const Json& params);
  [[nodiscard]] Result<Outcome> execute(const std::string& source, std::string_view command,
                                        const Json& params);

 private:
  DispatcherDeps d_;
};

}  // namespace vsk
