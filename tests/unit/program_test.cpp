/*
 * Table tests for two lookups made from the program's surroundings: whether an exact option stands
 * among the arguments, and which folder holds the configuration. The second runs on a fake
 * environment and fake files, so no real folder is touched.
 */
#include <gtest/gtest.h>

#include "app/agent_app.h"
#include "state/config_dir.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

TEST(HasArg, MatchesExactlyAnywhereAfterTheProgramName) {
  // "--uninstall=1" is a near miss: a prefix match would wrongly find "--uninstall" in it.
  const std::vector<std::string> args{"--portable", "x", "--background", "--uninstall=1",
                                      "--BACKGROUND"};
  struct Case {
    const char* option;
    bool present;
  };
  const Case cases[] = {{"--background", true},
                        {"--portable", false},  // only the program's name stands there
                        {"--uninstall", false},
                        {"--auto-update", false},
                        {"x", true}};
  for (const auto& c : cases) EXPECT_EQ(hasArg(args, c.option), c.present) << c.option;
}

TEST(ConfigDir, OverrideThenAppDataThenThePlatformFolder) {
  struct Case {
    std::string override_, appdata, dir;
  };
  const Case cases[] = {
      {"/tmp/x", "/appdata", "/tmp/x/Voskari"},
      {"", "/appdata", "/appdata/Voskari"},
      {"", "", "/home/user/.config/Voskari"},
  };
  for (const auto& c : cases) {
    // Fresh fakes for each row, so a folder left by an earlier row cannot satisfy the check below.
    test::FakeEnv env;
    test::FakeFiles files;
    env.vars["VSK_CONFIG_DIR"] = c.override_;
    env.vars["APPDATA"] = c.appdata;
    EXPECT_EQ(configDir(env, files), c.dir);
    // configDir must leave the folder in place, not merely return its path.
    EXPECT_TRUE(files.folders.contains(c.dir));
  }
}

}  // namespace
}  // namespace vsk
