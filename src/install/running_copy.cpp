#include "install/running_copy.h"

#include "base/text.h"
#include "base/url.h"

namespace vsk {

using namespace std::chrono;

void stopRunningCopy(FilePort& files, WebPort& web, Clock& clock, const std::string& uiURLPath) {
  auto text = files.readFile(uiURLPath, 4096);
  if (!text) return;
  const std::string line = trim(*text);
  const auto mark = line.find("?t=");
  if (mark == std::string::npos) return;
  std::string base = line.substr(0, mark);
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The file is only ever written by our own page server; anything else in it is
  // not a copy of this program, and its token goes nowhere else.
  auto where = parseURL(base);
  if (!where || where->scheme != "http" || where->host != "127.0.0.1" || !where->userinfo.empty() ||
      !where->rest.empty()) {
    return;
  }
  WebRequest req;
  req.url = base + "/api/quit";
  req.body = "{}";
  req.headers = {{"X-Token", line.substr(mark + 3)}, {"Content-Type", "application/json"}};
  req.timeout = seconds(3);
  req.maxRedirects = 0;
  req.maxBody = 4096;
  if (!web.post(req)) return;
  // The agent quits 300 ms after its answer.
  clock.sleepFor(milliseconds(1500));
}

}  // namespace vsk
