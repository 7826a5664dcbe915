// The message boxes that the program puts in front of the person at the PC: a
// plain message, a Yes/No question, and a Yes/No warning that answers itself.
#pragma once

#include <chrono>
#include <string>

#include "os/ports.h"

namespace vsk {

// MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND.
inline constexpr uint32_t kMessageFlags = 0x10040;
// MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND.
inline constexpr uint32_t kConfirmFlags = 0x10024;
// MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 (No, so that Enter answers No) |
// MB_SETFOREGROUND | MB_TOPMOST.
inline constexpr uint32_t kAskFlags = 0x50134;

void messageBox(DialogPort& dialogs, const std::string& title, const std::string& text);
// True only for Yes.
bool confirmBox(DialogPort& dialogs, const std::string& title, const std::string& text);
// A Yes/No warning that counts as No when nobody answers within the time-out;
// the text ends with a line saying so. Where Windows offers no time-out, the
// box waits for its answer.
bool askUser(DialogPort& dialogs, const std::string& title, const std::string& text,
             std::chrono::seconds timeout);

}  // namespace vsk
