/*
 * Runs the desktop actions, the shell opening and the dialog boxes against fakes that write down
 * what they are asked and answer what a test sets. DesktopActions sits on three of them: one for
 * keys, broadcasts and the Recycle Bin, one for registry values and one for boxes. A test sets the
 * answers first, calls the action, then compares the records, including that a refused action left
 * none. The dialog and shell functions are called directly with a fake of their own.
 */
#include "controls/desktop_actions.h"
#include "commands/shell_open.h"

#include <gtest/gtest.h>

#include "desktop/dialogs.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using Strings = std::vector<std::string>;

class FakeActions final : public DesktopActionsPort {
 public:
  Strings calls;
  // Result code, number of items and size in bytes, in that order; by default a bin that was read
  // successfully.
  RecycleBin bin{0, 3, 4096};
  int32_t emptyAnswer = 0;
  // Recorded in decimal, key first and flags second.
  void keyEvent(uint8_t vk, uint32_t flags) override {
    calls.push_back("key " + std::to_string(vk) + " " + std::to_string(flags));
  }
  void broadcastSettingChange(const std::string& area) override {
    calls.push_back("broadcast " + area);
  }
  RecycleBin queryRecycleBin() override { return bin; }
  int32_t emptyRecycleBin() override { return emptyAnswer; }
};

class FakeRegistry final : public RegistryPort {
 public:
  std::vector<RegistryChange> applied;
  RegistryResult answer = RegistryResult::applied;
  // Empty stands for a value that could not be read.
  std::optional<uint64_t> light;
  RegistryResult apply(const RegistryChange& c) override {
    applied.push_back(c);
    return answer;
  }
  std::optional<uint64_t> readInteger(const std::string& key, const std::string& name) override {
    // The check sits in the fake, so reading any other key or value fails the test that caused it.
    EXPECT_EQ(key, kThemeKey);
    EXPECT_EQ(name, "AppsUseLightTheme");
    return light;
  }
};

// Answers every box with `answer`, or with nothing from the time-out variant.
class FakeDialogs final : public DialogPort {
 public:
  struct Shown {
    std::string title, text;
    uint32_t flags;
    // The time is kept in milliseconds, so a limit of 60 seconds appears as 60000.
    long long timeoutMs;  // -1: the box without a time-out
  };
  std::vector<Shown> shown;
  int answer = kIdNo;
  bool hasTimeout = true;
  int messageBox(const std::string& title, const std::string& text, uint32_t flags) override {
    shown.push_back({title, text, flags, -1});
    return answer;
  }
  std::optional<int> messageBoxTimeout(const std::string& title, const std::string& text,
                                       uint32_t flags, std::chrono::milliseconds t) override {
    // Returns before recording: a box that Windows could not show must not appear in the list, or
    // the fallback would look like two boxes.
    if (!hasTimeout) return std::nullopt;
    shown.push_back({title, text, flags, t.count()});
    return answer;
  }
};

struct ActionsFixture {
  FakeActions port;
  FakeRegistry registry;
  FakeDialogs dialogs;
  // Stands last because it is built from the three fakes above.
  DesktopActions actions{port, registry, dialogs};
};

// Flag 1 marks an extended key and 2 its release, so the press has 1 and the release 1 + 2 = 3.
// Without the release Windows would take the key as still held down.
TEST(MediaKey, EachKeyIsPressedAndReleasedAsAnExtendedKey) {
  const std::pair<const char*, int> keys[] = {
      {"playpause", 179}, {"next", 176}, {"prev", 177}, {"stop", 178}};
  for (auto [name, vk] : keys) {
    ActionsFixture f;
    ASSERT_TRUE(f.actions.ctlMediaKey(name));
    EXPECT_EQ(f.port.calls,
              (Strings{"key " + std::to_string(vk) + " 1", "key " + std::to_string(vk) + " 3"}))
        << name;
  }
  ActionsFixture f;
  // The name is checked before anything is sent, so an unknown one leaves no half-pressed key.
  EXPECT_FALSE(f.actions.ctlMediaKey("rewind"));
  EXPECT_TRUE(f.port.calls.empty());
}

TEST(Theme, BothValuesAreWrittenThenProgramsAreTold) {
  for (bool dark : {true, false}) {
    ActionsFixture f;
    ASSERT_TRUE(f.actions.ctlTheme(dark));
    // The values say "light", the parameter says "dark", so they are opposites: dark writes 0.
    const uint32_t v = dark ? 0 : 1;
    EXPECT_EQ(f.registry.applied,
              (std::vector<RegistryChange>{
                  RegistryChange::setDword(kThemeKey, "AppsUseLightTheme", v),
                  RegistryChange::setDword(kThemeKey, "SystemUsesLightTheme", v)}));
    EXPECT_EQ(f.port.calls, (Strings{"broadcast ImmersiveColorSet"}));
  }
}

TEST(Theme, AKeyThatCannotBeWrittenFailsAndTellsNobody) {
  ActionsFixture f;
  // A key that cannot be written means nothing changed, so programs must not be told to read the
  // theme again.
  f.registry.answer = RegistryResult::keyFailed;
  auto r = f.actions.ctlTheme(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, kThemeFailed);
  EXPECT_TRUE(f.port.calls.empty());

  ActionsFixture g;  // a value that does not take is not a failure
  g.registry.answer = RegistryResult::valueFailed;
  EXPECT_TRUE(g.actions.ctlTheme(true));
}

TEST(Theme, StatusIsDarkOnlyForAReadZero) {
  // Only a 0 that was really read means dark. A missing value counts as light, as does an
  // unexpected 2.
  const std::pair<std::optional<uint64_t>, bool> rows[] = {
      {std::nullopt, false}, {0, true}, {1, false}, {2, false}};
  for (auto [light, dark] : rows) {
    ActionsFixture f;
    f.registry.light = light;
    EXPECT_EQ(f.actions.themeStatus(), (Json{{"dark", dark}}));
  }
}

TEST(RecycleBin, StatusAndEmptying) {
  ActionsFixture f;
  EXPECT_EQ(f.actions.recycleStatus(), (Json{{"items", 3}, {"size", 4096}}));
  f.port.bin.hr = static_cast<int32_t>(0x80004005);
  // A failed query gives no status at all, rather than one with zeros that would read as an empty
  // bin.
  EXPECT_EQ(f.actions.recycleStatus(), std::nullopt);

  struct Row {
    uint32_t hr;
    const char* error;  // "" for success
  };
  // Emptying a bin with nothing in it answers with a failure code, but the wanted state is
  // reached, so that one code is passed as success. Any other failure, such as the last row, is
  // reported with its number.
  const Row rows[] = {
      {0, ""},
      {1, ""},           // S_FALSE
      {0x8000FFFF, ""},  // what Windows says for a bin that is already empty
      {0x80070005, "Emptying the Recycle Bin failed (0x80070005)"},
  };
  for (const auto& r : rows) {
    f.port.emptyAnswer = static_cast<int32_t>(r.hr);
    auto result = f.actions.ctlEmptyRecycle();
    // Success is turned into an empty string so that one comparison serves both kinds of row.
    EXPECT_EQ(result ? std::string() : result.error().text, r.error) << std::hex << r.hr;
  }
}

TEST(Message, ShownOnTopAndWaitedFor) {
  ActionsFixture f;
  f.actions.ctlMessage("Message from Ann (hollisfen.com)", "Dinner!\n\tבוא");
  ASSERT_EQ(f.dialogs.shown.size(), 1u);
  // Line breaks, tabs and right-to-left letters reach the box unchanged.
  EXPECT_EQ(f.dialogs.shown[0].text, "Dinner!\n\tבוא");
  EXPECT_EQ(f.dialogs.shown[0].flags, 0x50040u);
  // A message goes to the box without a time-out, so it stays until someone closes it.
  EXPECT_EQ(f.dialogs.shown[0].timeoutMs, -1);
}

class RefusingShell final : public ShellPort {
 public:
  std::unique_ptr<Process> startProcess(const std::string&,
                                        const std::vector<std::string>&) override {
    return nullptr;
  }
  ShellResult shellExec(const std::string&, const std::string& target, const std::string&,
                        int) override {
    // Accepts a single target, so one fake serves both the success and the refusal.
    return {target == "taskmgr.exe", 2};
  }
};

TEST(ShellOpen, ARefusalNamesWhatCouldNotBeOpened) {
  RefusingShell shell;
  EXPECT_TRUE(openURL(shell, "taskmgr.exe"));
  auto r = openURL(shell, "C:\\missing.txt");
  ASSERT_FALSE(r);
  // The sentence names the target that was asked for, not the error number the shell gave.
  EXPECT_EQ(r.error().text, "Windows could not open C:\\missing.txt");
}

TEST(Dialogs, AskUserSaysWhenNoMeansNoAndFallsBackToAPlainBox) {
  FakeDialogs d;
  // Nobody answering is not consent: the time-out answer must come back as false, just like No.
  d.answer = kIdTimeout;
  EXPECT_FALSE(askUser(d, "Voskari", "Shut down?", std::chrono::seconds(60)));
  ASSERT_EQ(d.shown.size(), 1u);
  EXPECT_EQ(d.shown[0].text, "Shut down?\n\n(No answer in 60 seconds = No)");
  EXPECT_EQ(d.shown[0].flags, 0x50134u);
  EXPECT_EQ(d.shown[0].timeoutMs, 60000);

  FakeDialogs old;  // a Windows without the time-out box
  // The time-out variant gives nothing back here, so askUser has to show the same text in a plain
  // box and take the answer from that one.
  old.hasTimeout = false;
  old.answer = kIdYes;
  EXPECT_TRUE(askUser(old, "Voskari", "Shut down?", std::chrono::seconds(60)));
  ASSERT_EQ(old.shown.size(), 1u);
  EXPECT_EQ(old.shown[0].text, "Shut down?\n\n(No answer in 60 seconds = No)");
  EXPECT_EQ(old.shown[0].timeoutMs, -1);

  // 0 is what MessageBox returns when it could not be shown. Only an explicit Yes confirms, so a
  // box that failed counts as No.
  for (int button : {kIdYes, kIdNo, 0}) {
    FakeDialogs c;
    c.answer = button;
    EXPECT_EQ(confirmBox(c, "Voskari", "Remove?"), button == kIdYes);
    EXPECT_EQ(c.shown[0].flags, 0x10024u);
  }
  FakeDialogs m;
  messageBox(m, "Voskari", "Could not start: x");
  EXPECT_EQ(m.shown[0].flags, 0x10040u);
}

}  // namespace
}  // namespace vsk
