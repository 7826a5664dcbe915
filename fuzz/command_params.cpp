// Fuzzes command parameters through the dispatcher: the first line is the
// command name, the rest its JSON parameters, run from this PC and from the
// website (power actions confirmed) over checking controls, follow-ups included,
// and once more through the program's own dispatcher over the simulated laptop.
#include <cstddef>
#include <cstdint>

#include "commands/labels.h"
#include "commands/wording.h"
#include "core_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vsk;
  auto [head, body] = fuzz::frame(data, size);
  const std::string command(head);
  auto parsed = parseJSON(body);
  const Json params = parsed ? *parsed : Json::object();

  fuzz::CheckingRig checking;
  checking.store.withState([](State& s) { s.Settings.ConfirmPower = true; });
  fuzz::CoreRig program;
  for (auto [source, dispatcher] :
       {std::pair{kFromThisPC, &checking.dispatcher}, std::pair{kFromWebsite, &checking.dispatcher},
        std::pair{kFromWebsite, &program.parts.dispatcher}}) {
    auto outcome = dispatcher->execute(source, command, params);
    if (outcome) {
      fuzz::promise(labelFor(command).has_value(), "only catalogue commands run");
      (void)dumpJSON(outcome->result);
      (void)describe(command, params);
      (void)describeSuffix(params);
      if (outcome->followUp) outcome->followUp();
    } else {
      fuzz::promise(!friendly(outcome.error()).empty(), "a refusal says why");
    }
  }
  return 0;
}
