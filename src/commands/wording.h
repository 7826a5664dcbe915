// How commands and errors are put into words for people.
#pragma once

#include <string>

#include "base/error.h"
#include "base/json.h"

namespace vsk {

// "Declined on the PC", "Failed" for an empty text, else the text capitalised.
std::string friendly(const Error& e);
// " — 40%", " — on", " — muted", " — Home", " — +5%", " — in 2 minutes", or "".
std::string describeSuffix(const Json& params);
// The bare value of describeSuffix ("40%", "on"), or "".
std::string describe(const std::string& command, const Json& params);
// "45 seconds", "1 minute", "2 minutes", "1 hour".
std::string humanDelay(int64_t seconds);

}  // namespace vsk
