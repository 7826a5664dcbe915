// The program's run modes and the order in which the agent starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/platform.h"

namespace vsk {

// True when the option appears, exactly, anywhere after the program's name.
bool hasArg(const std::vector<std::string>& args, std::string_view option);

// Runs the program with its arguments (the program's name first); returns the
// exit code for the modes that end by returning.
int runProgram(const std::vector<std::string>& args, Platform& platform);

}  // namespace vsk
