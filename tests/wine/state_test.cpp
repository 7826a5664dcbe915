// The state store over the real Windows files, DPAPI and BCrypt (under Wine
// here), in a scratch folder: what lands in state.json, and that a save that
// cannot replace the file leaves the old one whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "base/json.h"
#include "os/win/handles.h"
#include "os/win/wide.h"
#include "os/win/win.h"
#include "state/state.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

using test::FakeClock;

// Gives each test a scratch folder and the real file, DPAPI and BCrypt implementations; only the
// clock is faked. Stores made by newStore() share these members and the folder, so a second store
// in the same test plays a later start of the program.
class WinStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    // The process id keeps test runs apart and the serial keeps tests within one run apart: the
    // second test of process 420 gets vsk-wine-state-420-2.
    root_ =
        fs::temp_directory_path() / (L"vsk-wine-state-" + std::to_wstring(::GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(++serial));
    // Process ids are reused, so an old folder may bear this name; create_directory returns false
    // for an existing folder, which would fail the assertion.
    fs::remove_all(root_);
    ASSERT_TRUE(fs::create_directory(root_));
    dir_ = toUtf8(root_.wstring());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
    EXPECT_FALSE(ec) << "scratch folder left behind: " << ec.message();
  }

  // Loads nothing: the caller must call loadState() before using the record.
  StateStore newStore() {
    return StateStore(StateStoreDeps{files_, dpapi_, crypto_, clock_, dir_});
  }
  std::string statePath() const { return dir_ + "\\state.json"; }
  std::string stateText() { return files_.readFile(statePath(), 1 << 20).value_or(""); }
  // Gives a null value when the text does not parse, so a test should check is_object() before
  // trusting a lookup.
  OrderedJson stateFile() {
    auto j = parseOrderedJSON(stateText());
    return j ? *j : OrderedJson();
  }

  WinFiles files_;
  DpapiProtector dpapi_;
  BcryptCrypto crypto_;
  FakeClock clock_;
  fs::path root_;
  std::string dir_;
};

TEST_F(WinStateTest, FirstLoadWritesTheFirstRunRecord) {
  auto store = newStore();
  store.loadState();
  ASSERT_TRUE(files_.fileExists(statePath()));
  EXPECT_FALSE(files_.fileExists(statePath() + ".tmp"));

  OrderedJson f = stateFile();
  ASSERT_TRUE(f.is_object()) << stateText();
  EXPECT_EQ(f["settings"], (OrderedJson{{"allowRemote", true},
                                        {"confirmPower", false},
                                        {"notify", true},
                                        {"startup", true},
                                        {"autoUpdate", true}}));
  EXPECT_EQ(f["has11"], true);
  ASSERT_TRUE(f["deviceUid"].is_string());
  const std::string uid = f["deviceUid"].get<std::string>();
  // regex_match must cover the whole text: exactly 32 lowercase hex digits, with no dashes or
  // braces.
  EXPECT_TRUE(std::regex_match(uid, std::regex("[0-9a-f]{32}"))) << uid;
  EXPECT_EQ(store.getState().DeviceUID, uid);

  // The identity stays across starts; another folder gets another one.
  auto again = newStore();
  again.loadState();
  EXPECT_EQ(again.getState().DeviceUID, uid);
  StateStore other(StateStoreDeps{files_, dpapi_, crypto_, clock_, dir_ + "\\other"});
  // The folder has to be there before loadState(), which writes the first record into it.
  ASSERT_TRUE(files_.createFolders(dir_ + "\\other"));
  other.loadState();
  EXPECT_NE(other.getState().DeviceUID, uid);
}

TEST_F(WinStateTest, TokensAreStoredOnlyInProtectedForm) {
  // Both tokens contain PLAIN, so one search of the file's text finds either of them stored in the
  // clear.
  const std::string access = "access-PLAIN-4f1c2a", refresh = "refresh-PLAIN-9e8d7c";
  auto store = newStore();
  store.loadState();
  store.withState([&](State& s) { store.setTokens(s, access, refresh, 3600); });

  const std::string text = stateText();
  EXPECT_EQ(text.find("PLAIN"), std::string::npos) << text;
  OrderedJson f = stateFile();
  ASSERT_TRUE(f["access"].is_string() && f["refresh"].is_string()) << text;
  const std::string accessEnc = f["access"].get<std::string>();
  const std::string refreshEnc = f["refresh"].get<std::string>();
  EXPECT_TRUE(accessEnc.starts_with("dp:")) << accessEnc;
  EXPECT_TRUE(refreshEnc.starts_with("dp:")) << refreshEnc;
  // Absence of the plain text alone would also pass for a lost or garbled token; the round trip
  // rules that out.
  EXPECT_EQ(store.unprotect(accessEnc), access);
  EXPECT_EQ(store.unprotect(refreshEnc), refresh);

  // A later start reads them back from the file.
  auto again = newStore();
  again.loadState();
  EXPECT_EQ(again.unprotect(again.getState().AccessEnc), access);
  EXPECT_EQ(again.unprotect(again.getState().RefreshEnc), refresh);
}

TEST_F(WinStateTest, SaveBlockedByAHolderLeavesTheOldFileWhole) {
  auto store = newStore();
  store.loadState();
  store.withState([](State& s) { s.DeviceName = "before"; });
  const std::string before = stateText();
  // Proves that the first save reached the file; otherwise the comparisons with this text below
  // would show nothing.
  ASSERT_NE(before.find("\"before\""), std::string::npos);

  {
    // Held without FILE_SHARE_DELETE for the whole save: the rename cannot happen.
    win::Handle holder(::CreateFileW(toWide(statePath()).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    store.withState([](State& s) { s.DeviceName = "after"; });
    // The holder shares reading, so the file can still be read here. It shares writing too, so a
    // save that overwrote the file in place would get through and show up as changed text.
    EXPECT_EQ(stateText(), before);
  }
  // The handle closed with the block above, so this would catch a replacement put off until then.
  EXPECT_EQ(stateText(), before) << "the old file changed after the holder let go";
  EXPECT_EQ(store.getState().DeviceName, "after") << "the record in memory stays authoritative";

  // The next save, with nobody holding the file, writes the current record.
  store.withState([](State& s) { s.UserName = "someone"; });
  OrderedJson f = stateFile();
  // The last change touched only UserName, so finding the new device name shows that a save writes
  // the whole record, including what the blocked save could not.
  EXPECT_EQ(f["deviceName"], "after");
  EXPECT_EQ(f["userName"], "someone");
  EXPECT_FALSE(files_.fileExists(statePath() + ".tmp"));
}

}  // namespace
}  // namespace vsk
