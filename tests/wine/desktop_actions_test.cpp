// The desktop actions through their real Windows calls, under Wine: the colour
// mode written to and read back from the prefix's registry, media keys, the
// Recycle Bin of a scratch trash (XDG_DATA_HOME points into the prefix, never
// at the real user's), and a shell open that fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands/shell_open.h"
#include "controls/desktop_actions.h"
#include "os/win/desktop_actions.h"
#include "os/win/registry.h"
#include "os/win/wide.h"
#include "os/win/win.h"

namespace vsk {
namespace {

struct ActionsFixture {
  WinDesktopActions port;
  WinRegistry registry;
  WinDialogs dialogs;
  DesktopActions actions{port, registry, dialogs};
};

TEST(WinDesktopActionsTest, ThemeIsWrittenAndReadBack) {
  ActionsFixture f;
  for (bool dark : {true, false, true}) {
    auto r = f.actions.ctlTheme(dark);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(f.actions.themeStatus(), (Json{{"dark", dark}}));
    EXPECT_EQ(f.registry.readInteger(kThemeKey, "SystemUsesLightTheme"), dark ? 0u : 1u);
  }
  // A key that is gone reads as light.
  ASSERT_EQ(f.registry.apply(RegistryChange::deleteKey(kThemeKey)), RegistryResult::applied);
  EXPECT_EQ(f.actions.themeStatus(), (Json{{"dark", false}}));
}

TEST(WinDesktopActionsTest, MediaKeysArePressedWithoutFailing) {
  ActionsFixture f;
  for (const char* key : {"playpause", "next", "prev", "stop"}) {
    EXPECT_TRUE(f.actions.ctlMediaKey(key)) << key;
  }
}

// The trash as the freedesktop layout has it, which Wine's Recycle Bin reads.
std::filesystem::path scratchTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (!data || !*data) return {};
  std::string windows = std::string("Z:") + data;
  for (auto& c : windows) {
    if (c == '/') c = '\\';
  }
  return std::filesystem::path(toWide(windows)) / L"Trash";
}

TEST(WinDesktopActionsTest, RecycleBinOfAScratchTrashIsCountedAndEmptied) {
  auto trash = scratchTrash();
  if (trash.empty()) GTEST_SKIP() << "XDG_DATA_HOME is not set: the real trash is not touched";
  std::filesystem::create_directories(trash / L"files");
  std::filesystem::create_directories(trash / L"info");
  std::ofstream(trash / L"files" / L"old.txt") << "twelve bytes";
  std::ofstream(trash / L"info" / L"old.txt.trashinfo")
      << "[Trash Info]\nPath=/tmp/old.txt\nDeletionDate=2026-12-01T10:00:00\n";

  ActionsFixture f;
  auto before = f.actions.recycleStatus();
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ((*before)["items"], 1);
  auto r = f.actions.ctlEmptyRecycle();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(f.actions.recycleStatus(), (Json{{"items", 0}, {"size", 0}}));
  EXPECT_FALSE(std::filesystem::exists(trash / L"files" / L"old.txt"));
  // Emptying an empty bin is no failure either.
  EXPECT_TRUE(f.actions.ctlEmptyRecycle());
}

TEST(WinDesktopActionsTest, AShellOpenThatFailsNamesTheFile) {
  WinShell desktop;
  auto r = openURL(desktop, "C:\\no such folder\\missing.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Windows could not open C:\\no such folder\\missing.txt");
}

}  // namespace
}  // namespace vsk
