// Dialogs that ask the person at the PC.
#pragma once

#include <chrono>
#include <string>

#include "os/ports.h"

namespace vsk {

// A Yes/No warning that counts as No when nobody answers within the time-out;
// the text ends with a line saying so.
bool askUser(DialogPort& dialogs, const std::string& title, const std::string& text,
             std::chrono::seconds timeout);

}  // namespace vsk
