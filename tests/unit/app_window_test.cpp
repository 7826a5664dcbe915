/*
 * Runs the window launcher and the browser searches against a fake desktop, environment and file
 * system, so no real program starts. An AppWindow walks its candidate list, passes over what is
 * absent or refuses to start, and hands the address to the shell when no candidate is left.
 * FakeDesktop keeps the two routes in separate lists, started and opened, from which the tests
 * tell how a page was shown. The last test adds fake dialogs for the case where both routes fail.
 */
#include "desktop/app_window.h"

#include <gtest/gtest.h>

#include "unit/fakes.h"

namespace vsk {
namespace {

class FakeDesktop final : public ShellPort {
 public:
  struct Started {
    std::string path;
    std::vector<std::string> args;
  };
  std::vector<Started> started;
  std::vector<std::string> refuse;  // programs whose start fails
  std::vector<std::string> opened;
  bool noDefaultBrowser = false;  // the shell finds nothing to open an address with

  std::unique_ptr<Process> startProcess(const std::string& path,
                                        const std::vector<std::string>& args) override {
    // A refused program returns before it is recorded, so started holds successful starts only.
    for (const auto& r : refuse) {
      if (r == path) return nullptr;
    }
    started.push_back({path, args});
    // A process that has already ended: waiting on it returns at once.
    struct Done final : Process {
      void wait() override {}
    };
    return std::make_unique<Done>();
  }
  ShellResult shellExec(const std::string& verb, const std::string& target,
                        const std::string& params, int show) override {
    // Recorded before the outcome is decided, so a failed attempt shows up in opened too. Empty
    // parameters leave a bare [] in the entry.
    opened.push_back(verb + " " + target + " [" + params + "] " + std::to_string(show));
    if (noDefaultBrowser) return {false, 31};
    return {true, 42};
  }
};

TEST(WindowCandidates, EdgeAndChromeAlternateOverTheThreeFolders) {
  test::FakeEnv env;
  // Only the third folder ends in a backslash; joining must not double it.
  env.vars = {{"ProgramFiles(x86)", "C:\\PF86"},
              {"ProgramFiles", "C:\\PF"},
              {"LocalAppData", "C:\\U\\L\\"}};
  EXPECT_EQ(windowsBrowserCandidates(env),
            (std::vector<std::string>{"C:\\PF86\\Microsoft\\Edge\\Application\\msedge.exe",
                                      "C:\\PF86\\Google\\Chrome\\Application\\chrome.exe",
                                      "C:\\PF\\Microsoft\\Edge\\Application\\msedge.exe",
                                      "C:\\PF\\Google\\Chrome\\Application\\chrome.exe",
                                      "C:\\U\\L\\Microsoft\\Edge\\Application\\msedge.exe",
                                      "C:\\U\\L\\Google\\Chrome\\Application\\chrome.exe"}));
  // An unset variable drops its folder with both browsers: 3 folders give 6 paths, 2 folders give
  // 4.
  env.vars.erase("ProgramFiles(x86)");
  EXPECT_EQ(windowsBrowserCandidates(env).size(), 4u);
}

TEST(WindowCandidates, LinuxTakesTheFirstMatchOnPath) {
  test::FakeEnv env;
  test::FakeFiles files;
  // The empty entry between the two colons must yield nothing. Program order outranks folder
  // order: chromium in /c comes before google-chrome in /b, and the google-chrome in /c is dropped
  // because /b is searched first.
  env.vars["PATH"] = "/a::/b:/c";
  files.files["/b/google-chrome"] = "";
  files.files["/c/chromium"] = "";
  files.files["/c/google-chrome"] = "";
  EXPECT_EQ(linuxBrowserCandidates(env, files),
            (std::vector<std::string>{"/c/chromium", "/b/google-chrome"}));
}

TEST(LaunchWindow, StartsTheFirstCandidateThatExistsWithTheAppArguments) {
  test::FakeEnv env;
  test::FakeFiles files;
  FakeDesktop desktop;
  // Only Chrome installed per user.
  files.files["L\\Google\\Chrome\\Application\\chrome.exe"] = "";
  AppWindow w{
      env,
      files,
      desktop,
      "/cfg/Voskari",
      {"PF\\Microsoft\\Edge\\Application\\msedge.exe",
       "PF\\Google\\Chrome\\Application\\chrome.exe", "L\\Microsoft\\Edge\\Application\\msedge.exe",
       "L\\Google\\Chrome\\Application\\chrome.exe"}};
  // Width and height end up in --window-size, and the last argument names a profile folder under
  // the configuration folder: "window" gives /cfg/Voskari/window.
  EXPECT_TRUE(w.launchWindow("http://127.0.0.1:1/?t=x", 1180, 780, "window"));
  ASSERT_EQ(desktop.started.size(), 1u);
  EXPECT_EQ(desktop.started[0].path, "L\\Google\\Chrome\\Application\\chrome.exe");
  EXPECT_EQ(desktop.started[0].args,
            (std::vector<std::string>{
                "--app=http://127.0.0.1:1/?t=x", "--user-data-dir=/cfg/Voskari/window",
                "--window-size=1180,780", "--no-first-run", "--no-default-browser-check",
                "--disable-features=Translate,msEdgeSidebarV2,msHubApps,msEdgeShopping,"
                "msShoppingTrigger,EdgeCollections,msUndersideButton,msEdgeTranslate,"
                "AutofillServerCommunication",
                "--disable-extensions", "--disable-sync", "--disable-pinch",
                "--overscroll-history-navigation=0", "--hide-crash-restore-bubble", "--no-pings",
                "--disable-background-networking", "--disable-component-update"}));
  EXPECT_TRUE(desktop.opened.empty());
}

TEST(LaunchWindow, FallsBackToTheDefaultBrowser) {
  test::FakeEnv env;
  test::FakeFiles files;
  FakeDesktop desktop;
  files.files["edge.exe"] = "";
  desktop.refuse = {"edge.exe"};  // present but will not start
  AppWindow w{env, files, desktop, "/cfg", {"edge.exe", "missing.exe"}};
  // False means that no app window came up, although the default browser does get the page here.
  // One candidate is refused and the other is absent, and both have to be passed over.
  EXPECT_FALSE(w.launchWindow("http://127.0.0.1:1/setup.html?t=x", 840, 600, "window-setup"));
  EXPECT_EQ(desktop.opened,
            std::vector<std::string>{"open http://127.0.0.1:1/setup.html?t=x [] 1"});
}

TEST(LaunchWindow, MainWindowAlwaysShowsTheDashboard) {
  test::FakeEnv env;
  test::FakeFiles files;
  FakeDesktop desktop;
  // With no candidates each call goes to the shell, where the address can be read back.
  AppWindow w{env, files, desktop, "/cfg", {}};
  // The page name is replaced but the query with the token stays: /setup.html?t=ab becomes /?t=ab.
  w.openMainWindow("http://127.0.0.1:9/setup.html?t=ab");
  w.openMainWindow("http://127.0.0.1:9/?t=ab");
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"open http://127.0.0.1:9/?t=ab [] 1",
                                                      "open http://127.0.0.1:9/?t=ab [] 1"}));
}

// Message boxes shown, as "title|text".
class FakeDialogs final : public DialogPort {
 public:
  std::vector<std::string> shown;
  int messageBox(const std::string& title, const std::string& text, uint32_t) override {
    shown.push_back(title + "|" + text);
    return 1;
  }
  std::optional<int> messageBoxTimeout(const std::string& title, const std::string& text,
                                       uint32_t flags, std::chrono::milliseconds) override {
    // Shares the list with the plain box, so a test need not know which of the two was used. The
    // time limit is ignored.
    return messageBox(title, text, flags);
  }
};

// Only when nothing at all shows the page is the person told, with the address.
TEST(OpenPageOrTell, TellsTheAddressOnlyWhenNothingOpensThePage) {
  const std::string url = "http://127.0.0.1:7/setup.html?t=ab";
  struct Case {
    const char* name;
    bool browserInstalled, defaultBrowser;
    PageOpened want;
  } cases[] = {
      {"an app window", true, true, PageOpened::appWindow},
      {"the default browser", false, true, PageOpened::defaultBrowser},
      {"nothing", false, false, PageOpened::nothing},
  };
  // Fresh fakes for each row keep the records apart. In the first row both routes would work,
  // which fixes the order: the app window wins over the default browser.
  for (const auto& c : cases) {
    test::FakeEnv env;
    test::FakeFiles files;
    FakeDesktop desktop;
    FakeDialogs dialogs;
    if (c.browserInstalled) files.files["edge.exe"] = "";
    desktop.noDefaultBrowser = !c.defaultBrowser;
    AppWindow w{env, files, desktop, "/cfg", {"edge.exe"}};
    EXPECT_EQ(openPageOrTell(w, dialogs, url, 840, 600, "window-setup"), c.want) << c.name;
    if (c.want == PageOpened::nothing) {
      ASSERT_EQ(dialogs.shown.size(), 1u) << c.name;
      EXPECT_TRUE(dialogs.shown[0].starts_with("Voskari|")) << dialogs.shown[0];
      EXPECT_TRUE(dialogs.shown[0].ends_with("Open this address in a browser on this PC:\n" + url))
          << dialogs.shown[0];
    } else {
      EXPECT_TRUE(dialogs.shown.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace vsk
