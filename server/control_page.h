// The control page (control_page.html), compiled into the program at build time.
#pragma once

#include <string_view>

namespace vsk::server {

std::string_view controlPage();

}  // namespace vsk::server
