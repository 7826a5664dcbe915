/*
 * Runs installing, updating and removing the program against fakes, so the real registry,
 * shortcuts and processes stay untouched. InstallFixture ties one Installer to in-memory files, an
 * environment, a clock and a recording registry; ModeFixture adds the dialogs, notices and
 * callbacks that runUninstall and runAutoUpdate need. A test prepares the fakes, calls the
 * installer or one of those two functions, and compares what the fakes recorded. The fakes keep
 * their state between calls, so a test that installs first clears the records it wants to measure
 * afterwards.
 */
#include "install/install.h"

#include <gtest/gtest.h>

#include "desktop/branding.h"
#include "desktop/dialogs.h"
#include "unit/fake_install.h"
#include "unit/fakes.h"
#include "version.h"

namespace vsk::test {
namespace {

using namespace std::chrono;

// The folder and program paths below are this one with "/Programs/Voskari" added, and the fixture
// puts it in LOCALAPPDATA. The Desktop and Start menu paths are not set by the fixture, so they
// have to agree with what FakeInstall reports.
constexpr char kLocal[] = "/Users/u/AppData/Local";
constexpr char kDir[] = "/Users/u/AppData/Local/Programs/Voskari";
constexpr char kExe[] = "/Users/u/AppData/Local/Programs/Voskari/Voskari.exe";
constexpr char kDesktopLink[] = "/Users/u/Desktop/Voskari.lnk";
constexpr char kMenu[] = "/Users/u/Start Menu/Programs/Voskari";

// A change is recorded before `answer` is returned, so refused changes count as well. That lets a
// test tell an install that stopped at the first refusal from one that carried on.
class RecordingRegistry final : public RegistryPort {
 public:
  std::vector<RegistryChange> applied;
  RegistryResult answer = RegistryResult::applied;
  RegistryResult apply(const RegistryChange& c) override {
    applied.push_back(c);
    return answer;
  }
  std::optional<uint64_t> readInteger(const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

// Only a box shown with exactly kConfirmFlags gets the scripted yes or no; other boxes are
// answered with OK. Both kinds leave their text in `texts`, so the last entry is the closing
// message.
class ScriptedDialogs final : public DialogPort {
 public:
  bool yes = true;
  std::vector<std::string> texts;
  int messageBox(const std::string&, const std::string& text, uint32_t flags) override {
    texts.push_back(text);
    return flags == kConfirmFlags ? (yes ? kIdYes : kIdNo) : kIdOk;
  }
  std::optional<int> messageBoxTimeout(const std::string&, const std::string&, uint32_t,
                                       milliseconds) override {
    return std::nullopt;
  }
};

class RecordedToasts final : public NoticePort {
 public:
  std::vector<Notice> shown;
  void showNotice(const std::string& title, const std::string& text) override {
    shown.push_back({title, text});
  }
};

// `installer` is declared last because it is built from the other members, and `install` follows
// `files` because both must work on the same in-memory files.
struct InstallFixture {
  FakeFiles files;
  FakeInstall install{files};
  FakeEnv env;
  RecordingRegistry registry;
  FakeClock clock;
  Installer installer{{env, files, install, registry, clock}};
  InstallFixture() {
    env.vars["LOCALAPPDATA"] = kLocal;
    // The running program needs contents before it can be copied. Its 123,456 bytes are also the
    // size the uninstall entry is worked out from.
    files.files[install.program] = std::string(123456, 'p');
  }
};

TEST(InstallEntries, TheUninstallEntryAsWritten) {
  auto entry = uninstallEntry("C:\\P\\Voskari", "C:\\P\\Voskari\\Voskari.exe", 12345678);
  auto s = [](const char* name, std::string v) {
    return RegistryChange::setString(kUninstallKey, name, std::move(v));
  };
  auto d = [](const char* name, uint32_t v) {
    return RegistryChange::setDword(kUninstallKey, name, v);
  };
  // The comparison covers the order too. The size is in whole KiB, rounded down: 12345678 / 1024
  // is 12056.3, written as 12056. The uninstall command has quotes around the path only, with the
  // option outside them.
  EXPECT_EQ(entry, (std::vector<RegistryChange>{
                       s("DisplayName", "Voskari"),
                       s("DisplayVersion", kVersion),
                       s("Publisher", kSiteName),
                       s("DisplayIcon", "C:\\P\\Voskari\\Voskari.exe,0"),
                       s("InstallLocation", "C:\\P\\Voskari"),
                       s("UninstallString", "\"C:\\P\\Voskari\\Voskari.exe\" --uninstall"),
                       s("URLInfoAbout", std::string(kServiceOrigin) + "/voskari/"),
                       d("NoModify", 1),
                       d("NoRepair", 1),
                       d("EstimatedSize", 12056),
                   }));
  EXPECT_EQ(estimatedSize(1023), 0u);
  EXPECT_EQ(estimatedSize(1024), 1u);
}

TEST(InstallEntries, TheStartupEntry) {
  EXPECT_EQ(startupEntry(true, "C:\\P\\Voskari.exe"),
            RegistryChange::setString(kRunKey, "Voskari", "\"C:\\P\\Voskari.exe\" --background"));
  // Switching off deletes the value by name, so the path given makes no difference.
  EXPECT_EQ(startupEntry(false, "x"), RegistryChange::deleteValue(kRunKey, "Voskari"));
}

// Setup mode depends on where the program runs from, not on whether anything is installed: no file
// exists at kExe in these cases. Paths have to be compared regardless of letter case, separator
// style, "." and "..", or an installed copy would offer to install itself.
TEST(InstallSetupMode, OnlyACopyOutsideTheInstallFolder) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    bool setup;
  } cases[] = {
      {"downloaded copy", "/Users/u/Downloads/Voskari.exe", {"v"}, true},
      {"installed copy", kExe, {"v"}, false},
      {"letter case differs", "/USERS/u/appdata/Local/Programs/VOSKARI/Voskari.exe", {"v"}, false},
      {"dots and doubled separators",
       "/Users/u/AppData/Local/./Programs//x/../Voskari/Voskari.exe",
       {"v"},
       false},
      {"backslashes", "\\Users\\u\\AppData\\Local\\Programs\\Voskari\\Voskari.exe", {"v"}, false},
      {"portable", "/Users/u/Downloads/Voskari.exe", {"v", "--portable"}, false},
      {"background", "/Users/u/Downloads/Voskari.exe", {"v", "--background"}, false},
      {"path unknown", "", {"v"}, false},
      {"the program's name is no option", "/Users/u/Downloads/Voskari.exe", {"--portable"}, true},
  };
  // The options are looked for after the first argument, which is the program's own name. That is
  // why {"--portable"} alone still means setup, while {"v", "--portable"} does not.
  for (const auto& c : cases) {
    InstallFixture f;
    f.install.program = c.program;
    EXPECT_EQ(f.installer.isSetupMode(c.args), c.setup) << c.name;
  }
  InstallFixture f;
  // The link lies outside the install folder but leads into it, so the link has to be resolved
  // before the folders are compared.
  f.install.program = "/Users/u/Desktop/link-to-voskari";
  f.install.links[f.install.program] = kExe;
  EXPECT_FALSE(f.installer.isSetupMode({"v"})) << "a link to the installed copy";
}

TEST(InstallCopy, AFreshInstallWritesTheProgramShortcutsAndEntry) {
  InstallFixture f;
  // The first argument chooses the Desktop shortcut and the second the Start menu group, which
  // holds two shortcuts.
  ASSERT_TRUE(f.installer.doInstall(true, true, true));
  EXPECT_EQ(f.files.files[kExe].size(), 123456u);
  EXPECT_FALSE(f.files.files.contains(std::string(kExe) + ".new"));
  const std::string description = std::string("Control this PC from ") + kSiteName;
  // Compared in the order they were made: Desktop, Start menu, then the uninstall shortcut, which
  // starts the same program with "--uninstall".
  EXPECT_EQ(
      f.install.shortcuts,
      (std::vector<Shortcut>{
          {kDesktopLink, kExe, "", kDir, kExe, description, kAppUserModelId},
          {std::string(kMenu) + "/Voskari.lnk", kExe, "", kDir, kExe, description, kAppUserModelId},
          {std::string(kMenu) + "/Uninstall Voskari.lnk", kExe, "--uninstall", kDir, kExe,
           "Remove Voskari from this PC", kAppUserModelId},
      }));
  EXPECT_EQ(f.registry.applied, uninstallEntry(kDir, kExe, 123456));
  // The start-up choice is the caller's to apply.
  EXPECT_TRUE(f.installer.isInstalled());
}

TEST(InstallCopy, AReinstallRemovesTheShortcutGroupsNoLongerChosen) {
  InstallFixture f;
  ASSERT_TRUE(f.installer.doInstall(true, true, false));
  // Emptying the record leaves the shortcut files in place, so the second install still has
  // something to remove and the checks below see only its own work.
  f.install.shortcuts.clear();
  ASSERT_TRUE(f.installer.doInstall(false, false, false));
  EXPECT_TRUE(f.install.shortcuts.empty());
  EXPECT_FALSE(f.files.fileExists(kDesktopLink));
  EXPECT_TRUE(f.install.filesIn(kMenu).empty());
}

TEST(InstallCopy, ARunningCopyThatKeepsItsFileLeavesTheOldProgramAndNoCopy) {
  InstallFixture f;
  f.files.files[kExe] = "old program";
  // Stands for a running program whose file can't be replaced.
  f.files.failReplace = true;
  auto r = f.installer.doInstall(true, true, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, kStillRunning);
  EXPECT_EQ(f.files.files[kExe], "old program");
  EXPECT_FALSE(f.files.files.contains(std::string(kExe) + ".new"));
  // Ten pauses of 500 ms, so the install gives up after five seconds, which pass only on the fake
  // clock.
  EXPECT_EQ(f.clock.slept(), std::vector<nanoseconds>(10, milliseconds(500)));
  // The program is put in place before shortcuts and registry are touched, so a failed replacement
  // leaves no shortcut or uninstall entry behind.
  EXPECT_TRUE(f.registry.applied.empty());
  EXPECT_TRUE(f.install.shortcuts.empty());
}

// `registryChanges` shows how far the install got: 0 means it ended before the registry, 1 that it
// stopped at the first refused change, and 10 that the whole uninstall entry was attempted. An
// empty `error` means the install has to succeed.
TEST(InstallCopy, EachFailureEndsTheInstallWithItsSentence) {
  struct Case {
    const char* name;
    std::function<void(InstallFixture&)> fault;
    std::string error;
    size_t registryChanges;
  } cases[] = {
      {"copy not written", [](auto& f) { f.install.failWrites = true; },
       "could not copy the program: the file could not be written", 0},
      {"program unreadable", [](auto& f) { f.files.files.erase(f.install.program); },
       "the running program could not be read", 0},
      {"no shell link", [](auto& f) { f.install.shortcutResult = ShortcutResult::linkUnavailable; },
       "installed, but the Desktop shortcut failed: shell link unavailable", 0},
      {"no persist file", [](auto& f) { f.install.shortcutResult = ShortcutResult::cannotPersist; },
       "installed, but the Desktop shortcut failed: cannot save shortcut", 0},
      {"start menu save fails",
       [](auto& f) {
         // Naming one path confines the failure to that shortcut. The Desktop one is made first
         // and succeeds, so the error speaks of the Start menu.
         f.install.shortcutResult = ShortcutResult::saveFailed;
         f.install.failShortcutAt = std::string(kMenu) + "/Voskari.lnk";
       },
       "installed, but the Start menu shortcut failed: cannot save shortcut " + std::string(kMenu) +
           "/Voskari.lnk",
       0},
      {"uninstall shortcut fails quietly",
       [](auto& f) {
         // A missing uninstall shortcut is tolerated: the install goes on and still writes all 10
         // registry changes.
         f.install.shortcutResult = ShortcutResult::saveFailed;
         f.install.failShortcutAt = std::string(kMenu) + "/Uninstall Voskari.lnk";
       },
       "", 10},
      {"registry refuses the key", [](auto& f) { f.registry.answer = RegistryResult::keyFailed; },
       "could not register the uninstaller", 1},
      {"value writes fail quietly",
       [](auto& f) { f.registry.answer = RegistryResult::valueFailed; }, "", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallFixture f;
    c.fault(f);
    auto r = f.installer.doInstall(true, true, true);
    EXPECT_EQ(r ? "" : r.error().text, c.error);
    EXPECT_EQ(f.registry.applied.size(), c.registryChanges);
  }
}

// Nothing is installed at the first call, so the running program is registered; once a file exists
// at kExe, that path is used instead. Otherwise the start-up entry could point at a download that
// is later deleted.
TEST(InstallStartup, RegistersTheInstalledCopyOrThisOne) {
  InstallFixture f;
  f.installer.applyStartup(true);
  f.files.files[kExe] = "installed";
  f.installer.applyStartup(true);
  f.installer.applyStartup(false);
  EXPECT_EQ(f.registry.applied, (std::vector<RegistryChange>{
                                    startupEntry(true, f.install.program),
                                    startupEntry(true, kExe),
                                    startupEntry(false, ""),
                                }));
}

// `calls` records stopping, unlinking and looking at the lock in one list, so tests can check
// their order as well as their number.
struct ModeFixture : InstallFixture {
  ScriptedDialogs dialogs;
  RecordedToasts toasts;
  std::vector<std::string> calls;
  bool linked = true;
  bool startup = true;
  // How many looks at the lock find it still held. With 2, the looks see 2, 1 and 0, so the third
  // is the first to find it free.
  int lockLooksBusy = 0;
  // The callbacks capture this fixture, so it must outlive the returned value.
  RunModeDeps deps() {
    return RunModeDeps{
        .installer = installer,
        .dialogs = dialogs,
        .notices = toasts,
        .clock = clock,
        .configDir = "/cfg",
        .stopRunningCopy = [this] { calls.push_back("stop"); },
        .loadLinked = [this] { return linked; },
        .loadStartup = [this] { return startup; },
        .unlink = [this] { calls.push_back("unlink"); },
        .lockFree =
            [this] {
              calls.push_back("lock");
              return lockLooksBusy-- <= 0;
            },
    };
  }
};

TEST(InstallUninstall, NoChangesNothing) {
  ModeFixture f;
  ASSERT_TRUE(f.installer.doInstall(true, true, true));
  // Drops what the install itself wrote, so that an empty list below means the uninstall wrote
  // nothing.
  f.registry.applied.clear();
  f.dialogs.yes = false;
  runUninstall(f.deps());
  // Not even "stop" may appear: the question comes before the running copy is stopped.
  EXPECT_TRUE(f.calls.empty());
  EXPECT_TRUE(f.registry.applied.empty());
  EXPECT_TRUE(f.install.commandLines.empty());
  EXPECT_TRUE(f.files.fileExists(kDesktopLink));
}

TEST(InstallUninstall, YesRemovesEverythingAndUnlinksALinkedPC) {
  for (bool linked : {true, false}) {
    ModeFixture f;
    f.linked = linked;
    f.env.vars["SystemRoot"] = "C:\\Windows";
    ASSERT_TRUE(f.installer.doInstall(true, true, true));
    f.files.files["/cfg/state.json"] = "{}";
    f.registry.applied.clear();
    runUninstall(f.deps());
    // The running copy is stopped before the PC is unlinked, and a PC that was not linked skips
    // the unlinking.
    const std::vector<std::string> calls =
        linked ? std::vector<std::string>{"stop", "unlink"} : std::vector<std::string>{"stop"};
    EXPECT_EQ(f.calls, calls);
    EXPECT_FALSE(f.files.fileExists(kDesktopLink));
    EXPECT_TRUE(f.install.filesIn(kMenu).empty());
    EXPECT_TRUE(f.install.filesIn("/cfg").empty());
    EXPECT_EQ(f.registry.applied, (std::vector<RegistryChange>{
                                      RegistryChange::deleteKey(kUninstallKey),
                                      startupEntry(false, ""),
                                  }));
    ASSERT_EQ(f.install.commandLines.size(), 1u);
    // The program can't delete the folder it is running from, so a separate command waits three
    // seconds for it to exit and then removes the folder.
    EXPECT_EQ(f.install.commandLines[0].line,
              "cmd.exe /d /c timeout /t 3 /nobreak >nul & rmdir /s /q Voskari");
    EXPECT_EQ(f.dialogs.texts.back(),
              "Voskari has been removed and this PC was unlinked from your account.");
  }
}

TEST(InstallUninstall, TheFolderIsRemovedByNameFromTheFolderAbove) {
  // cmd.exe expands %NAME% even between quotes, and nothing on its command line
  // escapes a "%": no part of the profile's path may go on it, whatever the
  // folders are called.
  struct Case {
    const char* name;
    std::string local;
  } cases[] = {
      {"plain", "C:\\Users\\zoe\\AppData\\Local"},
      {"a variable, an ampersand and accents",
       "C:\\Users\\Zo\xc3\xab \xc3\x9cn\xc3\xaf & 100%TEMP% x\\AppData\\Local"},
      {"carets, bangs, brackets and separators",
       "C:\\Users\\a^b!c%PATH%!(d) ;e,f=g\\AppData\\Local"},
  };
  for (const auto& c : cases) {
    ModeFixture f;
    f.env.vars["LOCALAPPDATA"] = c.local;
    f.env.vars["SystemRoot"] = "C:\\Windows";
    f.installer.removeFolderLater();
    ASSERT_EQ(f.install.commandLines.size(), 1u) << c.name;
    // The three fields are the program to start, its command line and its working directory. The
    // profile's path appears only in the last, where cmd.exe doesn't parse it; the relative name
    // "Voskari" then finds the right folder.
    EXPECT_EQ(f.install.commandLines[0],
              (CommandLine{"C:\\Windows/System32\\cmd.exe",
                           "cmd.exe /d /c timeout /t 3 /nobreak >nul & rmdir /s /q Voskari",
                           c.local + "/Programs"}))
        << c.name;
    EXPECT_EQ(f.installer.installDir(), c.local + "/Programs/Voskari") << c.name;
  }
}

TEST(InstallAutoUpdate, InstallsOverTheOldCopyKeepingItsShortcutChoices) {
  ModeFixture f;
  // Installed without a Desktop shortcut. The update is not told this choice and has to find it
  // from what the old copy left behind.
  ASSERT_TRUE(f.installer.doInstall(false, true, true));
  f.install.shortcuts.clear();
  f.files.files[f.install.program] = "new program";
  f.lockLooksBusy = 2;
  runAutoUpdate(f.deps());
  // One stop, then two looks that find the lock held and a third that finds it free.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"stop", "lock", "lock", "lock"}));
  EXPECT_EQ(f.files.files[kExe], "new program");
  // The program's shortcut and the uninstall shortcut, which together make up the Start menu
  // group.
  EXPECT_EQ(f.install.shortcuts.size(), 2u) << "the Start menu only";
  EXPECT_FALSE(f.files.fileExists(kDesktopLink));
  EXPECT_EQ(f.install.starts, (std::vector<Start>{{kExe, {"--background"}, kDir, false}}));
  // The start-up entry is written after the uninstall entry, and names the installed copy rather
  // than the downloaded one that did the update.
  EXPECT_EQ(f.registry.applied.back(), startupEntry(true, kExe));
  EXPECT_TRUE(f.toasts.shown.empty());
}

TEST(InstallAutoUpdate, ACopyNeverInstalledGetsTheStartMenuAndAFailureIsShown) {
  ModeFixture f;
  f.lockLooksBusy = 100;  // the old agent never lets go: it goes on after 30 looks
  f.files.failReplace = true;
  runAutoUpdate(f.deps());
  // The lock would be held for 100 looks, so stopping at 30 shows the limit at work. The update
  // then goes ahead anyway, and it is the replacement that fails.
  EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "lock"), 30);
  EXPECT_EQ(f.install.starts.size(), 1u) << "the old program starts again";
  // The notice carries the installer's own error after a fixed opening, so the user learns the
  // reason although no dialog is open.
  EXPECT_EQ(f.toasts.shown,
            (std::vector<Notice>{{"Update not installed",
                                  std::string("Voskari could not update: ") + kStillRunning}}));
}

}  // namespace
}  // namespace vsk::test
