// WinInstall against the real shell and file system (under Wine here), in a
// scratch folder under %TEMP%: shortcuts written and loaded back through
// IShellLinkW, the known folders, program files, sizes, tree removal and a
// hidden detached start.
#include <windows.h>

#include <shobjidl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "install/install.h"
#include "os/win/install.h"
#include "os/win/registry.h"
#include "os/win/wide.h"
#include "os/win/win.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using Microsoft::WRL::ComPtr;

// Drives WinInstall in a scratch folder named after the running test and checks the results by
// other means: loadLink reads a shortcut back through the shell's COM objects, and the tests that
// start programs poll until a file appears or a folder is gone. SetUp makes tree\inner in advance
// for the test of sizes and removal. The last test puts WinInstall beneath an Installer with a
// fake environment, so that the install folder falls inside the scratch folder and not in the
// user's profile.
class WinInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of each test's own: a program that an earlier test started may
    // still hold a file in its folder for a moment.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::temp_directory_path() /
            (L"vsk-wine-install-\u00e9-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             toWide(test));
    fs::remove_all(root_);
    ASSERT_TRUE(fs::create_directories(root_ / L"tree" / L"inner"));
  }
  void TearDown() override {
    std::error_code ec;
    // The error is dropped on purpose: a started program may still hold a file here, and a folder
    // left behind does not fail the test.
    fs::remove_all(root_, ec);
  }
  std::string path(const std::wstring& name) const { return toUtf8((root_ / name).wstring()); }

  WinInstall install_;
  fs::path root_;
};

// What a saved shortcut says when loaded back.
struct LoadedLink {
  std::wstring target, arguments, folder, description, icon;
  // Stays -1 until an icon location is read, so a 0 really came from the shortcut.
  int iconIndex = -1;
};

LoadedLink loadLink(const std::string& path) {
  LoadedLink out;
  // COM is set up on a thread of its own, so the apartment chosen here cannot clash with one on
  // the test's thread. The join comes before the return, so out is complete by then.
  std::thread([&] {
    (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      // Both pointers must release their objects before CoUninitialize, which is why they live in
      // an inner block.
      ComPtr<IShellLinkW> link;
      ComPtr<IPersistFile> file;
      // If any of these steps fails, the fields stay empty and the caller's comparisons report it.
      if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(&link))) &&
          SUCCEEDED(link.As(&file)) && SUCCEEDED(file->Load(toWide(path).c_str(), STGM_READ))) {
        wchar_t buf[1024] = {};
        // The calls share one buffer, so each text is copied to its field before the next call
        // overwrites it.
        if (SUCCEEDED(link->GetPath(buf, 1024, nullptr, 0))) out.target = buf;
        if (SUCCEEDED(link->GetArguments(buf, 1024))) out.arguments = buf;
        if (SUCCEEDED(link->GetWorkingDirectory(buf, 1024))) out.folder = buf;
        if (SUCCEEDED(link->GetDescription(buf, 1024))) out.description = buf;
        if (SUCCEEDED(link->GetIconLocation(buf, 1024, &out.iconIndex))) out.icon = buf;
      }
    }
    ::CoUninitialize();
  }).join();
  return out;
}

TEST_F(WinInstallTest, AShortcutLoadsBackWithEveryField) {
  const std::string exe = path(L"Voskari.exe");
  ASSERT_TRUE(install_.writeProgram(exe, "MZ program"));
  const std::string lnk = path(L"Voskari.lnk");
  // The last value is not among the fields that loadLink reads back.
  ASSERT_EQ(install_.createShortcut({lnk, exe, "--uninstall", toUtf8(root_.wstring()), exe,
                                     "Remove Voskari from this PC", "Hollisfen.Voskari"}),
            ShortcutResult::saved);
  LoadedLink link = loadLink(lnk);
  EXPECT_EQ(link.target, toWide(exe));
  EXPECT_EQ(link.arguments, L"--uninstall");
  EXPECT_EQ(link.folder, root_.wstring());
  EXPECT_EQ(link.description, L"Remove Voskari from this PC");
  EXPECT_EQ(link.icon, toWide(exe));
  EXPECT_EQ(link.iconIndex, 0);
}

TEST_F(WinInstallTest, ASaveToAMissingFolderFailsAtTheSave) {
  EXPECT_EQ(install_.createShortcut({path(L"missing\\x.lnk"), "C:\\x.exe", "", "", "", "", ""}),
            ShortcutResult::saveFailed);
}

TEST_F(WinInstallTest, KnownFoldersAndTheProgramsOwnPath) {
  EXPECT_FALSE(install_.folderPath(kFolderDesktop).empty());
  EXPECT_TRUE(install_.folderPath(kFolderPrograms).ends_with("Programs"));
  const std::string self = install_.programPath();
  EXPECT_TRUE(self.ends_with(".exe")) << self;
  // The program may have been started through a link, so its file name is checked only once links
  // are resolved.
  EXPECT_TRUE(install_.resolveLinks(self).ends_with("voskari_wine_tests.exe"))
      << install_.resolveLinks(self);
  // A path that does not exist comes back unchanged, not empty.
  EXPECT_EQ(install_.resolveLinks(path(L"nothing-here")), path(L"nothing-here"));
}

TEST_F(WinInstallTest, ProgramFilesSizesAndTrees) {
  const std::string file = path(L"tree\\inner\\p.exe");
  ASSERT_TRUE(install_.writeProgram(file, std::string(5000, 'x')));
  EXPECT_EQ(install_.fileSize(file), 5000u);
  EXPECT_EQ(install_.fileSize(path(L"tree")), std::nullopt) << "a folder has no file size";
  EXPECT_TRUE(install_.folderExists(path(L"tree")));
  // The tree still holds inner\p.exe, so the removal has to go down through the levels.
  EXPECT_TRUE(install_.removeTree(path(L"tree")));
  EXPECT_FALSE(install_.folderExists(path(L"tree")));
  EXPECT_TRUE(install_.removeTree(path(L"tree"))) << "nothing left to remove is no failure";
  EXPECT_FALSE(install_.writeProgram(path(L"missing\\p.exe"), "x"));
}

TEST_F(WinInstallTest, StartsACommandLineHiddenWithoutWaiting) {
  const std::string marker = path(L"started.txt");
  ASSERT_TRUE(install_.startCommandLine("", "cmd.exe /c echo started>\"" + marker + "\"", ""));
  // The start returns before the command has run, so the marker is awaited for up to 100 times 100
  // ms, 10 s.
  for (int i = 0; i < 100 && !fs::exists(toWide(marker)); ++i) ::Sleep(100);
  EXPECT_TRUE(fs::exists(toWide(marker)));
  EXPECT_FALSE(install_.startProgram(path(L"missing.exe"), {"--auto-update"}, "", true));
}

TEST_F(WinInstallTest, UninstallRemovesTheFolderWhateverTheProfileIsCalled) {
  // The uninstaller's clean-up through the real cmd.exe, for profiles whose
  // names cmd.exe would read as its own syntax (TEMP is set, so "%TEMP%" names
  // a real variable).
  const std::wstring profiles[] = {
      L"plain",
      L"Zo\u00eb \u00dcn\u00ef & 100%TEMP% x",
      L"a^b!c%PATH%!(d) ;e,f=g",
  };
  for (const auto& profile : profiles) {
    const fs::path local = root_ / profile / L"AppData" / L"Local";
    const fs::path folder = local / L"Programs" / L"Voskari";
    // With a subfolder and a file inside, only a removal of the whole tree can succeed.
    ASSERT_TRUE(fs::create_directories(folder / L"sub"));
    { std::ofstream(folder / L"Voskari.exe") << "program"; }
    test::FakeEnv env;
    env.vars["LOCALAPPDATA"] = toUtf8(local.wstring());
    // The real value, because the clean-up runs the real cmd.exe; only LOCALAPPDATA is moved into
    // the scratch folder.
    env.vars["SystemRoot"] = WinEnv().get("SystemRoot");
    WinFiles files;
    WinRegistry registry;
    test::FakeClock clock;
    Installer installer({env, files, install_, registry, clock});
    // Must hold before anything is removed: with any other folder here, the next call would delete
    // that one instead.
    ASSERT_EQ(installer.installDir(), toUtf8(folder.wstring()));
    // The removal goes on after this call returns, so the loop below waits up to 150 times 100 ms,
    // 15 s, well over the 3 s delay.
    installer.removeFolderLater();
    // 3 s of "timeout" first where Windows has it (Wine has no timeout.exe).
    for (int i = 0; i < 150 && fs::exists(folder); ++i) ::Sleep(100);
    EXPECT_FALSE(fs::exists(folder)) << toUtf8(profile);
    EXPECT_TRUE(fs::exists(local / L"Programs")) << toUtf8(profile) << ": only its own folder goes";
  }
}

}  // namespace
}  // namespace vsk
