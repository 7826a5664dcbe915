// Opens the app's pages in a chromeless Edge or Chrome window with a private
// profile, or in the default browser when neither is installed.
#pragma once

#include <string>
#include <vector>

#include "os/ports.h"

namespace vsk {

// Edge and Chrome under ProgramFiles(x86), ProgramFiles and LocalAppData, in that
// order, alternating; unset variables add nothing.
std::vector<std::string> windowsBrowserCandidates(const EnvPort& env);
// chromium, then google-chrome, each the first match on PATH.
std::vector<std::string> linuxBrowserCandidates(const EnvPort& env, FilePort& files);

// The 14 arguments of an app window.
std::vector<std::string> appWindowArgs(const std::string& url, const std::string& profileDir,
                                       int width, int height);

// Where a page went when it was opened.
enum class PageOpened { appWindow, defaultBrowser, nothing };

struct AppWindow {
  const EnvPort& env;
  FilePort& files;
  ShellPort& desktop;
  std::string configDir;
  std::vector<std::string> candidates;

  PageOpened openPage(const std::string& url, int width, int height, const std::string& profile);
  // True when a browser was started; false when the address went to the default
  // browser instead, or nowhere.
  bool launchWindow(const std::string& url, int width, int height, const std::string& profile) {
    return openPage(url, width, height, profile) == PageOpened::appWindow;
  }
  // The dashboard: uiURL without its first "setup.html", 1180 by 780, profile "window".
  bool openMainWindow(const std::string& uiURL);
};

// Opens the page; when nothing on this PC can show it, a message box gives the
// person the address to open, instead of a program running with nothing to see.
PageOpened openPageOrTell(AppWindow& window, DialogPort& dialogs, const std::string& url, int width,
                          int height, const std::string& profile);
// The dashboard's address for a uiURL: without its first "setup.html".
std::string mainWindowURL(const std::string& uiURL);

}  // namespace vsk
