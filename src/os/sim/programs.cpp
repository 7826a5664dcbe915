/*
 * Plays two Windows programs against the profile and answers with exit codes and output. runHidden
 * leads to the shutdown plan, which is kept in the profile between calls. startElevated asks the
 * scripted prompt, settles how the program ends and hands out a process object that reports it.
 * Changes to adapters are made before that object is returned, so they do not depend on the
 * caller's wait.
 */
#include "os/sim/programs.h"

#include <charconv>
#include <chrono>

#include "base/text.h"

namespace vsk {
namespace {

// What Windows' shutdown.exe prints when it refuses.
constexpr char kAlreadyPlanned[] = "A system shutdown has already been scheduled.(1190)\r\n";
constexpr char kNonePlanned[] =
    "Unable to abort the system shutdown because no shutdown was in progress.(1116)\r\n";

// from_chars leaves n alone when it can't parse, so "abc" and a number too big for int give 0,
// while "60x" gives 60.
int parseDelay(const std::string& s) {
  int n = 0;
  std::from_chars(s.data(), s.data() + s.size(), n);
  return n;
}

// Takes both kinds of slash and ignores case: "C:\Windows\System32\Shutdown.EXE" gives
// "shutdown.exe".
std::string fileName(const std::string& path) {
  auto at = path.find_last_of("\\/");
  return toLowerAscii(at == std::string::npos ? path : path.substr(at + 1));
}

// A program that started and ended with the code, having printed the output.
HiddenRun ran(uint32_t code, std::string output = "") {
  HiddenRun r;
  r.started = true;
  r.exitCode = code;
  r.output = std::move(output);
  return r;
}

// The elevated program: ended at once with its code, or never within the wait.
class SimElevated final : public ElevatedProcess {
 public:
  SimElevated(Clock& clock, bool hangs, uint32_t code)
      : clock_(clock), hangs_(hangs), code_(code) {}
  Wait wait(uint32_t milliseconds) override {
    if (!hangs_) return Wait::ended;
    // The whole wait is spent on the given clock, so the caller sees the time pass before the
    // time-out is reported.
    clock_.sleepFor(std::chrono::milliseconds(milliseconds));
    return Wait::timedOut;
  }
  bool exitCode(uint32_t& code) override {
    code = hangs_ ? 259 : code_;  // STILL_ACTIVE
    return true;
  }

 private:
  Clock& clock_;
  bool hangs_;
  uint32_t code_;
};

}  // namespace

HiddenRun SimPrograms::runHidden(const std::string& program, const std::vector<std::string>& args) {
  if (fileName(program) == "shutdown.exe") return shutdown(args);
  HiddenRun missing;
  missing.startError = 2;  // ERROR_FILE_NOT_FOUND
  return missing;
}

HiddenRun SimPrograms::shutdown(const std::vector<std::string>& args) {
  Json s = pc_->section("shutdown");
  // A plan that was cancelled is stored as null, so the member being there is not enough.
  const bool planned = s.is_object() && s.contains("planned") && !s["planned"].is_null();
  auto text = [&](const char* key, const char* fallback) {
    return memberString(s, key).value_or(fallback);
  };
  if (args.size() == 1 && args[0] == "/a") {
    if (!planned) return ran(1116, text("nonePlanned", kNonePlanned));
    pc_->change("shutdown", [](Json& sh) { sh["planned"] = nullptr; });
    pc_->record("shutdown_cancelled");
    return ran(0);
  }
  // Only the first switch and the count are checked; the values are taken by position. {"/r",
  // "/t", "60", "/c", "Update", "/d", "p:0:0"} plans a restart in 60 seconds. This test comes
  // before the one for an existing plan, so malformed arguments give 87 even while a shutdown is
  // planned.
  if (args.size() != 7 || (args[0] != "/s" && args[0] != "/r"))
    return ran(87, "The parameter is incorrect.(87)\r\n");
  if (planned) return ran(1190, text("alreadyPlanned", kAlreadyPlanned));
  Json plan{{"action", args[0] == "/r" ? "restart" : "shutdown"},
            {"delay", parseDelay(args[2])},
            {"comment", args[4]},
            {"reason", args[6]}};
  pc_->change("shutdown", [&](Json& sh) { sh["planned"] = plan; });
  pc_->record("shutdown_planned", plan);
  return ran(0);
}

uint32_t SimPrograms::startElevated(const std::string& program, const std::string& parameters,
                                    std::unique_ptr<ElevatedProcess>& out) {
  Json e = pc_->section("elevation");
  const bool yes = memberBool(e, "answer").value_or(false);
  // Recorded before the answer is acted on, so a refused prompt leaves its event too. A missing
  // answer counts as a refusal.
  pc_->record("elevation_prompt",
              {{"program", fileName(program)}, {"parameters", parameters}, {"answer", yes}});
  if (!yes) return 1223;  // ERROR_CANCELLED
  const bool hangs = memberBool(e, "hangs").value_or(false);
  uint32_t code = static_cast<uint32_t>(wholeNumber(e, "exitCode"));
  // netsh runs only when the profile neither hangs the program nor sets a non-zero exit code. With
  // "exitCode": 5 the caller sees 5 and the adapters stay as they were. Any other program ends
  // with 1.
  if (!hangs && code == 0) code = fileName(program) == "netsh.exe" ? netsh(parameters) : 1;
  out = std::make_unique<SimElevated>(clock_, hangs, code);
  return 0;
}

// `interface set interface name="NAME" admin=enabled|disabled`: a disabled
// adapter drops out of the adapter table, as on Windows.
uint32_t SimPrograms::netsh(const std::string& parameters) {
  static const std::string kPrefix = "interface set interface name=\"";
  if (!parameters.starts_with(kPrefix)) return 1;
  auto close = parameters.find('"', kPrefix.size());
  if (close == std::string::npos) return 1;
  std::string name = parameters.substr(kPrefix.size(), close - kPrefix.size());
  std::string rest = parameters.substr(close + 1);
  // The tail must match exactly, leading space included; extra words make the command fail before
  // anything is changed.
  if (rest != " admin=enabled" && rest != " admin=disabled") return 1;
  const bool enable = rest == " admin=enabled";
  bool found = false;
  pc_->change("network", [&](Json& n) {
    if (!n["adapters"].is_array()) return;
    for (Json& a : n["adapters"]) {
      // Names are compared with case, and the loop goes on after a match, so adapters that share a
      // name are switched together.
      if (memberString(a, "name").value_or("") != name) continue;
      a["enabled"] = enable;
      found = true;
    }
  });
  if (!found) return 1;
  pc_->record("adapter_switched", {{"name", name}, {"enabled", enable}});
  return 0;
}

}  // namespace vsk
