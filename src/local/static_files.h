// Serves the embedded ui/ files at "/", never cached by the browser.
#pragma once

#include <string_view>

#include "net/http.h"

namespace vsk {

std::string_view contentTypeFor(std::string_view fileName);
// The static-file handler: "/" is index.html, "/NAME" an embedded file, anything
// else 404.
void serveStatic(const HttpRequest& req, HttpResponse& res);
// Wraps a handler so that every reply it makes carries Cache-Control: no-store.
Handler noCache(Handler h);

}  // namespace vsk
