// Which links url.open may open: plain http and https web addresses only.
#pragma once

#include <string_view>

namespace vsk {

bool safeURL(std::string_view url);
// One ASCII letter or digit, or a name that begins and ends with one and has
// only letters, digits, hyphens and dots between.
bool hostMatches(std::string_view host);

}  // namespace vsk
