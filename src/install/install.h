// Installing the program per user: where the installed copy lives, whether this
// run is a setup run, the copy with its shortcuts and registry entries (as data),
// the start-up entry, the uninstaller and the finishing of an update. Deciding
// to update is install/update's; the setup page's routes are local/setup's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "os/install_port.h"
#include "os/ports.h"
#include "os/registry_port.h"

namespace vsk {

inline constexpr char kUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Voskari";
inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The uninstaller's clean-up, run by cmd.exe in programsDir() once this process
// has ended.
inline constexpr char kRemoveFolderLater[] =
    "cmd.exe /d /c timeout /t 3 /nobreak >nul & rmdir /s /q Voskari";
inline constexpr char kStillRunning[] =
    "Voskari is still running. Right-click its icon near the clock, choose Quit, then click "
    "Install again";

// The uninstall entry's values, in the order they are written.
std::vector<RegistryChange> uninstallEntry(const std::string& installDir, const std::string& exe,
                                           uint64_t programBytes);
// The start-up entry: the Run value for `program`, or its removal.
RegistryChange startupEntry(bool on, const std::string& program);
// The program's size in whole kilobytes, as the list of installed apps shows it.
uint32_t estimatedSize(uint64_t bytes);
// Removes a file; true also when there was none, so that a removal that found
// nothing is not taken for a failure.
[[nodiscard]] bool removeIfThere(FilePort& files, const std::string& path);
// A path for comparison: separators made one "/", "." and ".." elements and
// redundant separators removed, letters in lower case.
std::string comparablePath(std::string_view path);

struct InstallerDeps {
  EnvPort& env;
  FilePort& files;
  InstallPort& install;
  RegistryPort& registry;
  Clock& clock;
};

class Installer {
 public:
  explicit Installer(InstallerDeps deps) : d_(std::move(deps)) {}

  // The per-user programs folder that holds the install folder.
  std::string programsDir() const;
  std::string installDir() const;
  std::string installedExe() const;
  bool isInstalled() const;
  // `args` is the command line, the program's name first.
  bool isSetupMode(const std::vector<std::string>& args) const;
  std::string desktopShortcut() const;
  std::string startMenuFolder() const;

  [[nodiscard]] Result<void> createShortcut(const std::string& path, const std::string& target,
                                            const std::string& arguments, const std::string& folder,
                                            const std::string& icon,
                                            const std::string& description) const;
  // The start-up choice is the callers' to apply (applyStartup).
  [[nodiscard]] Result<void> doInstall(bool desktop, bool startMenu, bool startup) const;
  void launchInstalled() const;
  // The installed program with --background, as the update finisher leaves it.
  void startInstalledInBackground() const;
  bool hasDesktopShortcut() const;
  bool hasStartMenu() const;
  void applyStartup(bool on) const;
  // The program that a pinned window or shortcut starts: the installed one when
  // there is one, else this one.
  std::string programForShell() const;

  // The removals of the uninstaller, after the user agreed and the agent quit.
  void removeInstallation(const std::string& configDir) const;
  // Starts the hidden clean-up that deletes the install folder once this
  // process has ended.
  void removeFolderLater() const;

 private:
  InstallerDeps d_;
};

// The two run modes that end the process when done.
struct RunModeDeps {
  Installer& installer;
  DialogPort& dialogs;
  NoticePort& notices;
  Clock& clock;
  std::string configDir;
  std::function<void()> stopRunningCopy;
  // The stored state's facts the modes need, read fresh (loadState included).
  std::function<bool()> loadLinked;
  std::function<bool()> loadStartup;
  std::function<void()> unlink;  // tells the website and forgets the link
  // Takes the single-instance lock and lets it go at once; false when another
  // copy holds it.
  std::function<bool()> lockFree;
};

void runUninstall(const RunModeDeps& d);
void runAutoUpdate(const RunModeDeps& d);

}  // namespace vsk
