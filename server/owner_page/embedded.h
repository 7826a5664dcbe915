// The owner's page (index.html, app.js, app.css beside this header), compiled
// into the program at build time. Serving them is owner_page_routes' job.
#pragma once

#include <string_view>

namespace vsk::server {

std::string_view ownerPageHtml();
std::string_view ownerPageScript();
std::string_view ownerPageStyle();

}  // namespace vsk::server
