#include "desktop/dialogs.h"

namespace vsk {

bool askUser(DialogPort& dialogs, const std::string& title, const std::string& text,
             std::chrono::seconds timeout) {
  std::string shown =
      text + "\n\n(No answer in " + std::to_string(timeout.count()) + " seconds = No)";
  return dialogs.askYesNo(title, shown, timeout);
}

}  // namespace vsk
