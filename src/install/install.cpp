/*
 * Copies the running program into a per-user folder, registers it with Windows and takes those
 * traces away again. Installer works out its paths from the environment and the shell folders on
 * each call and keeps no state of its own between calls. doInstall() puts the program in place
 * first and adds shortcuts and the uninstall entry afterwards, so a late failure still leaves an
 * installed program. runUninstall() and runAutoUpdate() drive it as whole runs, and both ask the
 * running copy to stop before they touch its files.
 */
#include "install/install.h"

#include "base/ignore.h"
#include "base/text.h"
#include "desktop/branding.h"
#include "desktop/dialogs.h"
#include "version.h"

namespace vsk {
namespace {

using namespace std::chrono;

// Ten tries with 500 ms after each failure give the old program about 5 seconds to let go of its
// file.
constexpr int kRenameAttempts = 10;
constexpr milliseconds kRenameWait{500};
// Thirty looks, 500 ms apart, wait about 15 seconds for the single-instance lock.
constexpr int kLockLooks = 30;
constexpr milliseconds kLockWait{500};

// Cuts at the last separator of either kind: "C:\Apps\a.exe" gives "C:\Apps", and a bare "a.exe"
// gives an empty string.
std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

bool removeIfThere(FilePort& files, const std::string& path) {
  // Existence is asked only after a failed removal, which tells a file that would not go from one
  // that was never there.
  return files.removeFile(path) || !files.fileExists(path);
}

std::vector<RegistryChange> uninstallEntry(const std::string& installDir, const std::string& exe,
                                           uint64_t programBytes) {
  auto text = [](const char* name, std::string value) {
    return RegistryChange::setString(kUninstallKey, name, std::move(value));
  };
  auto number = [](const char* name, uint32_t value) {
    return RegistryChange::setDword(kUninstallKey, name, value);
  };
  // doInstall() applies the first value by itself to learn whether the key can be made, so
  // whichever value stands first takes on that role.
  return {
      text("DisplayName", kAppName),
      text("DisplayVersion", kVersion),
      text("Publisher", kSiteName),
      text("DisplayIcon", exe + ",0"),
      text("InstallLocation", installDir),
      text("UninstallString", quotedPath(exe) + " --uninstall"),
      // The website's own page, also for a build pointed elsewhere by VSK_SERVER.
      text("URLInfoAbout", std::string(kServiceOrigin) + "/voskari/"),
      number("NoModify", 1),
      number("NoRepair", 1),
      number("EstimatedSize", estimatedSize(programBytes)),
  };
}

RegistryChange startupEntry(bool on, const std::string& program) {
  if (!on) return RegistryChange::deleteValue(kRunKey, kAppName);
  // The path is quoted because a profile folder's name may hold spaces. --background also makes
  // isSetupMode() false, so a start at logon never becomes a setup run.
  return RegistryChange::setString(kRunKey, kAppName, quotedPath(program) + " --background");
}

uint32_t estimatedSize(uint64_t bytes) {
  // Rounds down, so 2047 bytes give 1. The cap comes before the cast, as sizes from 4 TiB up would
  // otherwise wrap round to a small number.
  return static_cast<uint32_t>(std::min<uint64_t>(bytes / 1024, UINT32_MAX));
}

// Works on the text alone and never looks at the disk, so links have to be resolved beforehand.
// "C:\Users\.\Ann\..\Bob\" becomes "c:/users/bob": the "." is dropped, ".." takes "Ann" back off
// the list, and the empty part after the last separator adds nothing.
std::string comparablePath(std::string_view path) {
  const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&] {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // A ".." removes the part before it. With nothing left to remove it is kept in a relative
      // path and dropped at a root: "a/../../b" gives "../b", while "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      part += c;
    }
  }
  // The last part has no separator after it to trigger the flush in the loop.
  flush();
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return toLowerAscii(out);
}

std::string Installer::programsDir() const {
  return d_.files.joinPath(d_.env.get("LOCALAPPDATA"), "Programs");
}

std::string Installer::installDir() const {
  return d_.files.joinPath(programsDir(), kAppName);
}

std::string Installer::installedExe() const {
  return d_.files.joinPath(installDir(), "Voskari.exe");
}

bool Installer::isInstalled() const {
  // A size can be read only when the file is there, so this doubles as the test for existence.
  return d_.install.fileSize(installedExe()).has_value();
}

bool Installer::isSetupMode(const std::vector<std::string>& args) const {
  // Starts at 1 because the first argument is the program's own name.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--portable" || args[i] == "--background") return false;
  }
  // Without a per-user programs folder there is nowhere to install to; such a
  // run (a Linux build left unconfigured) is the agent.
  if (d_.env.get("LOCALAPPDATA").empty()) return false;
  const std::string program = d_.install.programPath();
  if (program.empty()) return false;
  // Links are resolved first, so that the installed program started through a link is still
  // recognised by its real folder.
  const std::string folder = folderOf(d_.install.resolveLinks(program));
  // Only the folders are compared: a program under another file name inside the install folder is
  // not a setup run either.
  return comparablePath(folder) != comparablePath(installDir());
}

std::string Installer::desktopShortcut() const {
  return d_.files.joinPath(d_.install.folderPath(kFolderDesktop), "Voskari.lnk");
}

std::string Installer::startMenuFolder() const {
  return d_.files.joinPath(d_.install.folderPath(kFolderPrograms), kAppName);
}

Result<void> Installer::createShortcut(const std::string& path, const std::string& target,
                                       const std::string& arguments, const std::string& folder,
                                       const std::string& icon,
                                       const std::string& description) const {
  switch (d_.install.createShortcut(
      Shortcut{path, target, arguments, folder, icon, description, kAppUserModelId})) {
    case ShortcutResult::saved:
      return {};
    case ShortcutResult::linkUnavailable:
      return fail("shell link unavailable");
    case ShortcutResult::cannotPersist:
      return fail("cannot save shortcut");
    case ShortcutResult::saveFailed:
      break;
  }
  return fail("cannot save shortcut " + path);
}

// An error that begins with "installed, but" means that the new program is already in place and
// the steps after the failed shortcut were not run. Errors returned before the rename succeeds
// leave any earlier installed program as it was.
Result<void> Installer::doInstall(bool desktop, bool startMenu, bool /*startup*/) const {
  const std::string dir = installDir();
  const std::string exe = installedExe();
  if (!d_.files.createFolders(dir)) {
    return fail("could not create " + dir + ": the folder could not be made");
  }
  const std::string self = d_.install.programPath();
  if (self.empty()) return fail("the running program could not be found");
  // The limit of 1 << 30 bytes is 1 GiB; the program is held in memory as a whole until it is
  // written out.
  auto bytes = d_.files.readFile(self, static_cast<size_t>(1) << 30);
  if (!bytes) return fail("the running program could not be read");

  // Written beside the target under another name, so that a write cut short never damages the
  // program already installed.
  const std::string copy = exe + ".new";
  if (!d_.install.writeProgram(copy, *bytes)) {
    ignore(removeIfThere(d_.files, copy), "removing a partial copy of the program");
    return fail("could not copy the program: the file could not be written");
  }
  bool renamed = false;
  // Windows keeps the file of a running program from being replaced, and a copy told to quit may
  // need a moment to end; hence the repeated tries.
  for (int attempt = 0; attempt < kRenameAttempts && !renamed; ++attempt) {
    renamed = d_.files.replaceFile(copy, exe);
    if (!renamed) d_.clock.sleepFor(kRenameWait);
  }
  if (!renamed) {
    ignore(removeIfThere(d_.files, copy),
           "removing the copy that could not take the program's place");
    return fail(kStillRunning);
  }

  const std::string description = std::string("Control this PC from ") + kSiteName;
  // The two choices describe the result, not just what to add: reinstalling with one of them off
  // removes the shortcuts that an earlier install made.
  if (desktop) {
    if (auto made = createShortcut(desktopShortcut(), exe, "", dir, exe, description); !made) {
      return fail("installed, but the Desktop shortcut failed: " + made.error().text);
    }
  } else {
    ignore(removeIfThere(d_.files, desktopShortcut()), "removing a Desktop shortcut not asked for");
  }
  const std::string menu = startMenuFolder();
  if (startMenu) {
    // A folder that cannot be made fails the shortcut below, which says so.
    ignore(d_.files.createFolders(menu), "making the Start menu folder");
    if (auto made =
            createShortcut(d_.files.joinPath(menu, "Voskari.lnk"), exe, "", dir, exe, description);
        !made) {
      return fail("installed, but the Start menu shortcut failed: " + made.error().text);
    }
    ignore(createShortcut(d_.files.joinPath(menu, "Uninstall Voskari.lnk"), exe, "--uninstall", dir,
                          exe, "Remove Voskari from this PC"),
           "the uninstaller's Start menu shortcut (Settings' list of apps also uninstalls)");
  } else {
    ignore(d_.install.removeTree(menu), "removing a Start menu folder not asked for");
  }

  // Takes the size of the file now in place and falls back on the number of bytes read when that
  // size cannot be had.
  auto entry = uninstallEntry(dir, exe, d_.install.fileSize(exe).value_or(bytes->size()));
  // The key is made by the first value; when that cannot happen, nothing is there.
  if (d_.registry.apply(entry.front()) == RegistryResult::keyFailed) {
    return fail("could not register the uninstaller");
  }
  for (size_t i = 1; i < entry.size(); ++i) {
    ignore(d_.registry.apply(entry[i]) == RegistryResult::applied,
           "a value of the uninstall entry (the entry works without it)");
  }
  return {};
}

void Installer::launchInstalled() const {
  ignore(d_.install.startProgram(installedExe(), {}, installDir(), false),
         "starting the installed program");
}

void Installer::startInstalledInBackground() const {
  ignore(d_.install.startProgram(installedExe(), {"--background"}, installDir(), false),
         "starting the installed program in the background");
}

bool Installer::hasDesktopShortcut() const {
  return d_.files.fileExists(desktopShortcut());
}

bool Installer::hasStartMenu() const {
  return d_.install.folderExists(startMenuFolder());
}

std::string Installer::programForShell() const {
  return isInstalled() ? installedExe() : d_.install.programPath();
}

void Installer::applyStartup(bool on) const {
  // programForShell() is asked at the time of the call, so the entry names the installed program
  // only if it is already there.
  const RegistryResult done = d_.registry.apply(startupEntry(on, programForShell()));
  // Taking away an entry that is not there reads as a failure as well; with
  // start-up off, every start does so.
  ignore(done == RegistryResult::applied || !on, "adding the start-up entry");
}

void Installer::removeInstallation(const std::string& configDir) const {
  // Each removal goes on whether the one before worked: whatever can go, goes.
  ignore(removeIfThere(d_.files, desktopShortcut()), "uninstalling: the Desktop shortcut");
  ignore(d_.install.removeTree(startMenuFolder()), "uninstalling: the Start menu folder");
  ignore(d_.registry.apply(RegistryChange::deleteKey(kUninstallKey)) == RegistryResult::applied,
         "uninstalling: the uninstall entry");
  applyStartup(false);
  // An empty path means that no folder is known, and removeTree() must not be called with it.
  if (!configDir.empty()) {
    ignore(d_.install.removeTree(configDir), "uninstalling: the configuration folder");
  }
}

void Installer::removeFolderLater() const {
  std::string root = d_.env.get("SystemRoot");
  // The full path avoids a search for cmd.exe by name; the bare name is used only when SystemRoot
  // is not set.
  std::string cmd = root.empty() ? "cmd.exe" : d_.files.joinPath(root, "System32\\cmd.exe");
  // cmd.exe expands %NAME% even between quotes, and on its command line nothing
  // escapes a "%": the install folder's path (a profile folder may be named
  // "100%TEMP%") never goes on it. cmd.exe runs in the folder above and removes
  // the install folder by its own name; /d keeps an AutoRun command (which could
  // change the folder) from running first.
  ignore(d_.install.startCommandLine(cmd, kRemoveFolderLater, programsDir()),
         "uninstalling: starting the removal of the program's folder");
}

void runUninstall(const RunModeDeps& d) {
  const std::string question = std::string(
                                   "Remove Voskari from this PC?\n\nThis PC will also be "
                                   "unlinked from your ") +
                               kSiteName + " account.";
  if (!confirmBox(d.dialogs, kAppName, question)) return;
  d.stopRunningCopy();
  // Asked and done before removeInstallation() takes the configuration folder away, because the
  // link's state is read fresh here.
  if (d.loadLinked()) d.unlink();
  d.installer.removeInstallation(d.configDir);
  d.installer.removeFolderLater();
  messageBox(d.dialogs, kAppName,
             "Voskari has been removed and this PC was unlinked from your account.");
}

void runAutoUpdate(const RunModeDeps& d) {
  const bool startup = d.loadStartup();
  d.stopRunningCopy();
  // Running out of looks does not end the update: the install is tried anyway, and doInstall() has
  // its own retries for a program file still in use.
  for (int look = 0; look < kLockLooks; ++look) {
    if (d.lockFree()) break;
    d.clock.sleepFor(kLockWait);
  }
  Installer& in = d.installer;
  const bool desktop = in.hasDesktopShortcut();
  // Both answers must be taken before doInstall(), which changes them. An installed copy without a
  // Start menu folder gives false or false, so the folder stays away; with nothing installed yet,
  // it is made.
  const bool startMenu = in.hasStartMenu() || !in.isInstalled();
  auto installed = in.doInstall(desktop, startMenu, startup);
  // Comes after the install so that the Run value names the installed program and not the file
  // that this run was started from.
  in.applyStartup(startup);
  // Done whatever the install returned: when the program could not be replaced, the earlier one is
  // still at its path and goes back to work.
  in.startInstalledInBackground();
  if (!installed) {
    d.notices.showNotice("Update not installed",
                         "Voskari could not update: " + installed.error().text);
  }
}

}  // namespace vsk
