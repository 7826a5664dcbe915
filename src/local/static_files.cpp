/*
 * Answers requests for the page's files from the embedded table. serveStatic looks for an exact
 * name and writes either that file, typed by its extension, or a plain 404. noCache wraps a
 * handler from outside and knows nothing of files.
 */
#include "local/static_files.h"

#include "local/embedded.h"

namespace vsk {

std::string_view contentTypeFor(std::string_view name) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".png", "image/png"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
  };
  for (const auto& t : kTypes) {
    // The comparison minds case: "a.PNG" falls through to the general binary type.
    if (name.ends_with(t.ext)) return t.type;
  }
  return "application/octet-stream";
}

void serveStatic(const HttpRequest& req, HttpResponse& res) {
  std::string_view name = req.path() == "/" ? "index.html" : std::string_view(req.path());
  // Only one slash goes: "/app.js" becomes "app.js", while "//app.js" keeps a slash and ends as a
  // 404.
  if (name.starts_with("/")) name.remove_prefix(1);
  for (const auto& f : embeddedFiles()) {
    if (f.name == name && name.find('/') == std::string_view::npos) {
      res.setStatus(200);
      res.setHeader("Content-Type", std::string(contentTypeFor(f.name)));
      res.setHeader("X-Content-Type-Options", "nosniff");
      res.body().assign(f.bytes);
      return;
    }
  }
  res.setStatus(404);
  res.setHeader("Content-Type", "text/plain; charset=utf-8");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.body() = "404 page not found\n";
}

Handler noCache(Handler h) {
  return [h = std::move(h)](const HttpRequest& req, HttpResponse& res) {
    // Set before the handler runs, so a handler that sets Cache-Control itself has the last word.
    res.setHeader("Cache-Control", "no-store");
    h(req, res);
  };
}

}  // namespace vsk
