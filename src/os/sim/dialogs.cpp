#include "os/sim/dialogs.h"

namespace vsk {

bool SimDialogs::askYesNo(const std::string& title, const std::string& text,
                          std::chrono::milliseconds timeout) {
  bool answer = pc_->nextDialogAnswer();
  pc_->record(
      "dialog",
      {{"title", title}, {"text", text}, {"timeout_ms", timeout.count()}, {"answer", answer}});
  return answer;
}

}  // namespace vsk
