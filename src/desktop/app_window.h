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

struct AppWindow {
  const EnvPort& env;
  FilePort& files;
  ShellPort& desktop;
  std::string configDir;
  std::vector<std::string> candidates;

  // True when a browser was started; false when the address went to the default
  // browser instead.
  bool launchWindow(const std::string& url, int width, int height, const std::string& profile);
  // The dashboard: uiURL without its first "setup.html", 1180 by 780, profile "window".
  bool openMainWindow(const std::string& uiURL);
};

}  // namespace vsk
