/*
 * Wraps the dialog port's message boxes so that a question comes back as a plain bool, with
 * anything other than Yes read as No.
 */
#include "desktop/dialogs.h"

#include "base/ignore.h"

namespace vsk {

void messageBox(DialogPort& dialogs, const std::string& title, const std::string& text) {
  ignore(dialogs.messageBox(title, text, kMessageFlags) != 0, "showing a message box");
}

bool confirmBox(DialogPort& dialogs, const std::string& title, const std::string& text) {
  return dialogs.messageBox(title, text, kConfirmFlags) == kIdYes;
}

bool askUser(DialogPort& dialogs, const std::string& title, const std::string& text,
             std::chrono::seconds timeout) {
  std::string shown =
      text + "\n\n(No answer in " + std::to_string(timeout.count()) + " seconds = No)";
  auto answer = dialogs.messageBoxTimeout(
      title, shown, kAskFlags, std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
  // An empty answer means that there was no timed box; the plain one asks the same and waits.
  if (!answer) answer = dialogs.messageBox(title, shown, kAskFlags);
  return *answer == kIdYes;
}

}  // namespace vsk
