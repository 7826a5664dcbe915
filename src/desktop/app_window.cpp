/*
 * Finds a browser and starts it with one page as a window of its own. The candidate functions
 * build lists of program paths in order of preference; openPage goes through the window's list
 * until one starts, then tries the default browser, and reports which of them took the page.
 * openMainWindow and openPageOrTell both rest on it, and only the second tells the person when
 * nothing opened.
 */
#include "desktop/app_window.h"

#include "desktop/dialogs.h"
#include "version.h"

#include <thread>

#include "base/ignore.h"

namespace vsk {

std::vector<std::string> windowsBrowserCandidates(const EnvPort& env) {
  std::vector<std::string> out;
  for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LocalAppData"}) {
    std::string base = env.get(var);
    if (base.empty()) continue;
    // With or without a final backslash in the variable, the joined path comes out the same.
    if (base.back() != '\\') base += '\\';
    out.push_back(base + "Microsoft\\Edge\\Application\\msedge.exe");
    out.push_back(base + "Google\\Chrome\\Application\\chrome.exe");
  }
  return out;
}

std::vector<std::string> linuxBrowserCandidates(const EnvPort& env, FilePort& files) {
  std::vector<std::string> out;
  std::string path = env.get("PATH");
  for (const char* name : {"chromium", "google-chrome"}) {
    size_t start = 0;
    // The "<=" lets an empty last entry through, to be skipped below. For "/a:/b", start goes 0,
    // 3, 6 and the loop ends, as 6 is past the size of 5.
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string dir = path.substr(start, end - start);
      // Moved on before the empty check, or its continue would meet the same entry forever.
      start = end + 1;
      if (dir.empty()) continue;  // an empty entry would mean the working folder
      std::string full = files.joinPath(dir, name);
      if (files.fileExists(full)) {
        out.push_back(full);
        // Ends the search for this name only, so each name adds at most one path.
        break;
      }
    }
  }
  return out;
}

std::vector<std::string> appWindowArgs(const std::string& url, const std::string& profileDir,
                                       int width, int height) {
  return {
      "--app=" + url,
      "--user-data-dir=" + profileDir,
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=Translate,msEdgeSidebarV2,msHubApps,msEdgeShopping,msShoppingTrigger,"
      "EdgeCollections,msUndersideButton,msEdgeTranslate,AutofillServerCommunication",
      "--disable-extensions",
      "--disable-sync",
      "--disable-pinch",
      "--overscroll-history-navigation=0",
      "--hide-crash-restore-bubble",
      "--no-pings",
      "--disable-background-networking",
      "--disable-component-update",
  };
}

PageOpened AppWindow::openPage(const std::string& url, int width, int height,
                               const std::string& profile) {
  // A folder of its own per profile name keeps these windows apart from the person's normal
  // browser profile.
  std::string profileDir = files.joinPath(configDir, profile);
  auto args = appWindowArgs(url, profileDir, width, height);
  for (const auto& exe : candidates) {
    if (!files.fileExists(exe)) continue;
    auto proc = desktop.startProcess(exe, args);
    // A browser that is there but does not start gives way to the next candidate.
    if (!proc) continue;
    // Reaps the browser when it ends; nothing else waits for it.
    std::thread([p = std::move(proc)] { p->wait(); }).detach();
    return PageOpened::appWindow;
  }
  // No window of ours either way.
  return desktop.shellExec("open", url, "", 1).opened ? PageOpened::defaultBrowser
                                                      : PageOpened::nothing;
}

std::string mainWindowURL(const std::string& uiURL) {
  std::string url = uiURL;
  // 10 is the length of "setup.html", so "/setup.html?x=1" becomes "/?x=1"; an address without it
  // stays as it is.
  if (auto pos = url.find("setup.html"); pos != std::string::npos) url.erase(pos, 10);
  return url;
}

bool AppWindow::openMainWindow(const std::string& uiURL) {
  return launchWindow(mainWindowURL(uiURL), 1180, 780, "window");
}

PageOpened openPageOrTell(AppWindow& window, DialogPort& dialogs, const std::string& url, int width,
                          int height, const std::string& profile) {
  const PageOpened opened = window.openPage(url, width, height, profile);
  // The default browser counts as opened, so no message appears then, although the size and
  // profile had no effect there.
  if (opened == PageOpened::nothing) {
    messageBox(dialogs, kAppName,
               std::string(kAppName) +
                   " could not open its window: no Edge, Chrome or default browser on this PC "
                   "opened it.\n\nOpen this address in a browser on this PC:\n" +
                   url);
  }
  return opened;
}

}  // namespace vsk
