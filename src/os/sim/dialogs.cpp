/*
 * Both public calls feed one helper, which records the box on the simulated PC and returns the
 * button pressed. Yes/No boxes take the next scripted answer, and other boxes return OK at once.
 */
#include "os/sim/dialogs.h"

namespace vsk {
namespace {

constexpr uint32_t kButtons = 0xF;  // the MB_ button bits
constexpr uint32_t kYesNo = 0x4;    // MB_YESNO

}  // namespace

int SimDialogs::answer(const std::string& title, const std::string& text, uint32_t flags,
                       std::optional<std::chrono::milliseconds> timeout) {
  // The mask drops icon and default-button bits: 0x24 & 0xF is 0x4, still a Yes/No box. Other
  // boxes use up no scripted answer and leave a time-out out of their event.
  if ((flags & kButtons) != kYesNo) {
    pc_->record("message", {{"title", title}, {"text", text}, {"flags", flags}});
    return kIdOk;
  }
  const bool yes = pc_->nextDialogAnswer();
  Json event = {{"title", title}, {"text", text}, {"flags", flags}};
  if (timeout) event["timeout_ms"] = timeout->count();
  event["answer"] = yes;
  pc_->record("dialog", std::move(event));
  return yes ? kIdYes : kIdNo;
}

int SimDialogs::messageBox(const std::string& title, const std::string& text, uint32_t flags) {
  return answer(title, text, flags, std::nullopt);
}

std::optional<int> SimDialogs::messageBoxTimeout(const std::string& title, const std::string& text,
                                                 uint32_t flags,
                                                 std::chrono::milliseconds timeout) {
  return answer(title, text, flags, timeout);
}

}  // namespace vsk
