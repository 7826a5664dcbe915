/*
 * Checks how the app's saved record is loaded, repaired, changed and written back, with files,
 * protection, random bytes and time all faked. A test puts text into the fake file system and
 * calls loadState, then compares the copy from getState with the JSON that was written. Changes go
 * through withState, which saves at once and returns whether that worked. Loading comes first in
 * each test, since it fills in defaults and the identity that later steps rely on. The fixture
 * also collects warnings for the log and messages for the person at the PC, because failed saves
 * are reported through both.
 */
#include "state/state.h"

#include <gtest/gtest.h>

#include <limits>

#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono;
using test::FakeClock;
using test::FakeCrypto;
using test::FakeFiles;
using test::FakeProtector;

// The folder handed to the store plus its file name; the temporary file and the kept unreadable
// one add .tmp and .bad to it.
constexpr char kPath[] = "/cfg/Voskari/state.json";

// The store is declared last because it is built from the members above it. GoogleTest makes a new
// fixture for each test, so no file, message or clock setting carries over.
class StateStoreTest : public ::testing::Test {
 protected:
  FakeFiles files;
  FakeProtector protector;
  FakeCrypto crypto;
  FakeClock clock;
  std::vector<std::string> warnings;
  std::vector<std::string> told;  // what the person at the PC was told
  StateStore store{{files, protector, crypto, clock, "/cfg/Voskari",
                    [this](const std::string& line) { warnings.push_back(line); },
                    [this](const std::string& message) { told.push_back(message); }}};

  // Keeps the order of the keys as written. A missing file throws here and fails the test.
  OrderedJson fileJSON() { return *parseOrderedJSON(files.files.at(kPath)); }
  // Loads into the same store again, so a test that loops over files also checks that nothing of
  // the previous record survives a load.
  void loadFrom(const std::string& text) {
    files.files[kPath] = text;
    store.loadState();
  }
};

// With no file present, loading must itself write a complete one. The identity is 16 random bytes
// as 32 hex digits, predictable here because FakeCrypto supplies them; a time never set is written
// as year 1, and empty lists as null.
TEST_F(StateStoreTest, FirstRunWritesDefaultsWithANewIdentity) {
  store.loadState();
  auto f = fileJSON();
  EXPECT_EQ(f["settings"], (OrderedJson{{"allowRemote", true},
                                        {"confirmPower", false},
                                        {"notify", true},
                                        {"startup", true},
                                        {"autoUpdate", true}}));
  EXPECT_EQ(f["has11"], true);
  EXPECT_EQ(f["deviceUid"], "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(f["linkedAt"], "0001-01-01T00:00:00Z");
  EXPECT_TRUE(f["log"].is_null());
  EXPECT_TRUE(f["knownEth"].is_null());
  // The temporary file is gone because saving ends by moving it over the real one.
  EXPECT_FALSE(files.files.contains(std::string(kPath) + ".tmp"));
  // The identity stays for the life of the file.
  store.loadState();
  EXPECT_EQ(store.getState().DeviceUID, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
}

TEST_F(StateStoreTest, FileIsIndentedByOneBlankInRecordOrderWithoutFinalNewline) {
  store.loadState();
  const std::string& text = files.files.at(kPath);
  EXPECT_TRUE(text.starts_with("{\n \"deviceUid\": \"")) << text;
  EXPECT_TRUE(text.ends_with("\n}")) << text;
  std::vector<std::string> keys;
  auto f = fileJSON();
  // The parsed object keeps the order of the file, so this compares the written order; a sorting
  // JSON type would hide a change in it.
  for (auto& [k, v] : f.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"deviceUid", "deviceName", "linked", "deviceId", "userName",
                                      "userEmail", "linkedAt", "lastVersion", "has11", "access",
                                      "accessExp", "refresh", "settings", "log", "knownEth"}));
}

// The has11 flag marks the migration as done. When it is false or missing, automatic updates are
// switched on whatever the file says and the flag is set; once it is true, a user's choice to
// switch them off is respected.
TEST_F(StateStoreTest, OneTimeMigrationSwitchesAutomaticUpdatesOn) {
  struct Case {
    const char* file;
    bool autoUpdate;
  };
  const Case cases[] = {
      {R"({"has11": false, "settings": {"autoUpdate": false}})", true},
      {R"({"settings": {"autoUpdate": false}})", true},
      {R"({"has11": true, "settings": {"autoUpdate": false}})", false},
  };
  for (const auto& c : cases) {
    loadFrom(c.file);
    EXPECT_EQ(store.getState().Settings.AutoUpdate, c.autoUpdate) << c.file;
    EXPECT_TRUE(store.getState().Has11);
  }
}

// Only the length decides: 31, 33 and 0 characters each lead to a new identity of 32. It is saved
// during the load itself, as otherwise the PC would get another one at the next start.
TEST_F(StateStoreTest, DeviceUidOfTheWrongLengthIsReplaced) {
  for (std::string uid : {std::string(31, 'a'), std::string(33, 'a'), std::string()}) {
    loadFrom(R"({"has11": true, "deviceUid": ")" + uid + "\"}");
    auto got = store.getState().DeviceUID;
    EXPECT_EQ(got.size(), 32u);
    EXPECT_NE(got, uid);
    EXPECT_EQ(fileJSON()["deviceUid"], got);
  }
  loadFrom(R"({"has11": true, "deviceUid": "0123456789abcdef0123456789abcdef"})");
  EXPECT_EQ(store.getState().DeviceUID, "0123456789abcdef0123456789abcdef");
}

// One bad field costs only itself. Each field of the wrong type falls back to its default while
// those around it are still read, and unknown keys are ignored.
TEST_F(StateStoreTest, DecodesKeyByKeySkippingWrongTypes) {
  loadFrom(R"({
    "deviceUid": 12, "deviceName": "Den PC", "linked": "yes", "deviceId": 42,
    "userName": ["x"], "userEmail": "a@b.c", "linkedAt": "2026-01-02T03:04:05Z",
    "accessExp": "not a time", "has11": true,
    "settings": {"allowRemote": false, "notify": "off"},
    "log": [{"at": "2026-01-02T03:04:05Z", "source": "website", "action": "Lock", "ok": true,
             "detail": 5}, "junk", {"action": "Mute"}],
    "knownEth": ["Ethernet", 3, "Ethernet 2"],
    "unknown": {"deep": [1, 2, 3]}
  })");
  State s = store.getState();
  EXPECT_EQ(s.DeviceUID.size(), 32u);  // 12 is no text: a new identity
  EXPECT_EQ(s.DeviceName, "Den PC");
  EXPECT_FALSE(s.Linked);
  EXPECT_EQ(s.DeviceID, 42);
  EXPECT_EQ(s.UserName, "");
  EXPECT_EQ(s.UserEmail, "a@b.c");
  EXPECT_EQ(formatTime(s.LinkedAt, 0), "2026-01-02T03:04:05Z");
  // A text that is no valid time leaves the zero time, just as a missing one does.
  EXPECT_TRUE(isZero(s.AccessExp));
  EXPECT_FALSE(s.Settings.AllowRemote);
  EXPECT_TRUE(s.Settings.Notify);   // wrong type: the default stays
  EXPECT_TRUE(s.Settings.Startup);  // missing: the default stays
  // The bare text "junk" is no row and is dropped; the row whose detail is a number stays, with
  // that detail empty.
  ASSERT_EQ(s.Log.size(), 2u);
  EXPECT_EQ(s.Log[0].Action, "Lock");
  EXPECT_EQ(s.Log[0].Detail, "");
  EXPECT_EQ(s.Log[1].Action, "Mute");
  EXPECT_EQ(s.KnownEth, (std::vector<std::string>{"Ethernet", "Ethernet 2"}));
}

// A file that cannot be parsed as one JSON object is copied to .bad and replaced by defaults, so a
// damaged file neither stops the app nor is lost.
TEST_F(StateStoreTest, UnreadableFilesAreKeptAsideAndDefaultsLoad) {
  // Good fields placed before the damage. If decoding kept what it had read so far, Linked would
  // be true and the checks below would fail.
  const std::string linked = R"({"has11": true, "linked": true, "deviceUid": ")" +
                             std::string(32, 'a') + R"(", "deviceName": ")";
  // "null" and the list are valid JSON but no object, so they count as unreadable too. The deep
  // nesting must be refused without exhausting the stack, and the 17 MiB text for its size alone.
  const std::string cases[] = {
      "",
      "{\"deviceName\": \"Den",  // cut off
      "not json at all", "[1, 2, 3]", "null", "\xFF\xFE{}",
      linked + "Den\xC3\x28\"}",  // not UTF-8
      // An unknown first key holding more nesting than any state file has.
      "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + ", \"deviceName\": \"D\"}",
      linked + std::string(17 * 1024 * 1024, 'x') + "\"}",  // beyond the read limit
  };
  for (const auto& text : cases) {
    // Keeps the failure messages short, as one of the texts is megabytes long.
    const std::string shown = text.substr(0, 40);
    loadFrom(text);
    State s = store.getState();
    EXPECT_EQ(s.DeviceName, "") << shown;
    EXPECT_FALSE(s.Linked) << shown;
    EXPECT_TRUE(s.Settings.AllowRemote) << shown;
    EXPECT_EQ(s.DeviceUID.size(), 32u) << shown;
    // The unreadable file is kept, the newest one replacing an older one, and
    // the fresh file says why it is fresh.
    EXPECT_EQ(files.files[std::string(kPath) + ".bad"], text) << shown;
    EXPECT_EQ(fileJSON()["has11"], true) << shown;
    // Exactly one row each time: the notice from the previous text must not be carried into the
    // next fresh start.
    ASSERT_EQ(s.Log.size(), 1u) << shown;
    EXPECT_EQ(s.Log[0].Action, "Settings file unreadable");
    EXPECT_EQ(s.Log[0].Detail,
              "The settings file could not be read; it was kept as "
              "/cfg/Voskari/state.json.bad and Voskari started afresh.");
  }
}

// The counterpart of the test above: a missing file is a normal first run, and an object with a
// wrongly typed field is still readable, so neither leaves a .bad copy or a log row.
TEST_F(StateStoreTest, ReadableFilesAndMissingOnesAreNotKeptAside) {
  for (std::optional<std::string> text :
       {std::optional<std::string>{}, std::optional<std::string>{"{\"settings\": [true]}"},
        std::optional<std::string>{"{}"}}) {
    // Empties the folder first, so that what is found afterwards comes from this round alone.
    files.files.clear();
    if (text) files.files[kPath] = *text;
    store.loadState();
    EXPECT_FALSE(files.files.contains(std::string(kPath) + ".bad"));
    EXPECT_TRUE(store.getState().Log.empty());
  }
}

TEST_F(StateStoreTest, HugeTextsAreCutSoTheFileStaysReadable) {
  store.loadState();
  const std::string uid = store.getState().DeviceUID;
  // Written as JSON, each control character takes six bytes, so a single one of these texts would
  // fill about 1.8 MB uncut. Limits on the stored length must leave room for that growth.
  const std::string huge = "\u00e9" + std::string(300'000, '\x01');  // escapes to 6 bytes each
  store.withState([&](State& s) {
    s.Linked = true;
    s.UserName = huge;
    s.UserEmail = huge;
    // One byte over the limit is enough for the access token to be dropped whole, since a
    // shortened token would be useless. The refresh token beside it is unaffected.
    store.setTokens(s, std::string(kMaxTokenBytes + 1, 't'), "R1", 3600);
    for (int i = 0; i < 6; ++i) store.addLog(s, "website", huge, false, huge);
    s.KnownEth.assign(1000, std::string(1000, 'n'));
  });
  EXPECT_LT(files.files.at(kPath).size(), 1024u * 1024);

  // Reading the file back is the real check: had it grown past the read limit, the store would
  // start afresh with a new identity and no link.
  store.loadState();
  State s = store.getState();
  EXPECT_EQ(s.DeviceUID, uid);
  EXPECT_TRUE(s.Linked);
  EXPECT_EQ(s.Log.size(), 6u);
  // Exactly the limit, because apart from the two-byte first character all are single bytes and
  // the cut can fall anywhere among them.
  EXPECT_EQ(s.Log[0].Detail.size(), kMaxLogDetail);
  EXPECT_EQ(s.Log[0].Action.size(), kMaxLogLabel);
  EXPECT_EQ(s.UserName.size(), kMaxStoredName);
  EXPECT_TRUE(s.UserName.starts_with("\u00e9"));
  EXPECT_EQ(s.KnownEth.size(), kMaxKnownEth);
  EXPECT_EQ(s.AccessEnc, "");  // no usable token: the next call refreshes
  EXPECT_EQ(store.unprotect(s.RefreshEnc), "R1");

  // A cut never splits a character.
  store.withState([&](State& s) { s.UserName = std::string(kMaxStoredName - 1, 'a') + "\u00e9"; });
  EXPECT_EQ(store.getState().UserName, std::string(kMaxStoredName - 1, 'a'));
}

// Row 151 pushes out row 1, so the log runs from row 2 to row 151, in memory and in the file
// alike.
TEST_F(StateStoreTest, LogKeepsTheNewest150RowsOldestFirst) {
  store.loadState();
  for (int i = 1; i <= 151; ++i) {
    // Moving the clock before each row gives every row its own time, and the last one equals the
    // current time.
    clock.advance(seconds(1));
    store.withState(
        [&](State& s) { store.addLog(s, "this PC", "row " + std::to_string(i), true, ""); });
  }
  State s = store.getState();
  ASSERT_EQ(s.Log.size(), 150u);
  EXPECT_EQ(s.Log.front().Action, "row 2");
  EXPECT_EQ(s.Log.back().Action, "row 151");
  EXPECT_EQ(s.Log.back().At, clock.now());
  EXPECT_EQ(fileJSON()["log"].size(), 150u);
}

// The limit also applies when loading: of rows 0 to 399 the last 150 stay, so the first one left
// is 250.
TEST_F(StateStoreTest, LongLogInAFileIsCutToTheNewestRows) {
  OrderedJson f = {{"has11", true}, {"log", OrderedJson::array()}};
  for (int i = 0; i < 400; ++i) f["log"].push_back({{"action", std::to_string(i)}});
  loadFrom(f.dump());
  State s = store.getState();
  ASSERT_EQ(s.Log.size(), 150u);
  EXPECT_EQ(s.Log.front().Action, "250");
}

// Tokens are kept only in protected form, marked by "dp:". The expiry is set 30 s early, so 3600
// gives 3570 from now and a token is renewed before it really runs out.
TEST_F(StateStoreTest, SetTokensProtectsBothAndSetsTheExpiry) {
  store.loadState();
  store.withState([&](State& s) { store.setTokens(s, "acc", "ref", 3600); });
  State s = store.getState();
  EXPECT_TRUE(s.AccessEnc.starts_with("dp:"));
  EXPECT_EQ(store.unprotect(s.AccessEnc), "acc");
  EXPECT_EQ(store.unprotect(s.RefreshEnc), "ref");
  EXPECT_EQ(s.AccessExp, clock.now() + seconds(3570));
  // The closing quote matters in this search: the keys "access" and "accessExp" contain the same
  // three letters and would match without it.
  std::string text = files.files.at(kPath);
  EXPECT_EQ(text.find("acc\""), std::string::npos) << "a token was stored in the clear";

  // Lifetime 0: already expired, so the next use refreshes at once.
  store.withState([&](State& st) { store.setTokens(st, "acc2", "", 0); });
  s = store.getState();
  EXPECT_EQ(s.AccessExp, clock.now() - seconds(30));
  EXPECT_EQ(s.RefreshEnc, "");  // replaced even when empty
}

// The lifetime comes from outside and can be any 64-bit number, so it is limited to between 0 and
// kMaxTokenLifetime before the 30 s are taken off. That is why -5 gives -30 and not -35, and why
// the extreme values cannot overflow the time.
TEST_F(StateStoreTest, AnyLifetimeFromTheWebsiteGivesAnExpiryInReach) {
  store.loadState();
  struct Case {
    int64_t lifetime;
    seconds fromNow;
  };
  const Case cases[] = {
      {std::numeric_limits<int64_t>::max(), seconds(kMaxTokenLifetime) - seconds(30)},
      {int64_t{1} << 40, seconds(kMaxTokenLifetime) - seconds(30)},
      {-5, seconds(-30)},
      {std::numeric_limits<int64_t>::min(), seconds(-30)},
  };
  for (const auto& c : cases) {
    store.withState([&](State& st) { store.setTokens(st, "a", "r", c.lifetime); });
    EXPECT_EQ(store.getState().AccessExp, clock.now() + c.fromNow) << c.lifetime;
  }
}

// When protection fails both fields end up empty; the plain token is not stored in its place.
TEST_F(StateStoreTest, ProtectionFailureStoresNothing) {
  store.loadState();
  protector.fail = true;
  store.withState([&](State& s) { store.setTokens(s, "acc", "ref", 60); });
  EXPECT_EQ(store.getState().AccessEnc, "");
  EXPECT_EQ(store.getState().RefreshEnc, "");
}

// Unlinking removes what belongs to the link (device number, tokens and expiry) and leaves the
// names, which still serve afterwards.
TEST_F(StateStoreTest, ClearLinkKeepsAccountNamesAndDeviceName) {
  store.loadState();
  store.withState([&](State& s) {
    s.Linked = true;
    s.DeviceID = 9;
    s.UserName = "Demo";
    s.UserEmail = "d@x";
    s.DeviceName = "Den";
    store.setTokens(s, "a", "r", 60);
    // Runs inside the same change, on the record itself, so the tokens set one line above must be
    // gone before the save.
    StateStore::clearLink(s);
  });
  State s = store.getState();
  EXPECT_FALSE(s.Linked);
  EXPECT_EQ(s.DeviceID, 0);
  EXPECT_EQ(s.AccessEnc, "");
  EXPECT_EQ(s.RefreshEnc, "");
  EXPECT_TRUE(isZero(s.AccessExp));
  EXPECT_EQ(s.UserName, "Demo");
  EXPECT_EQ(s.DeviceName, "Den");
}

// Saving has two steps, writing the temporary file and moving it into place, and the loop makes
// each fail in turn. Either way the old file stays whole and the change stays in memory.
TEST_F(StateStoreTest, FailedSaveKeepsTheOldFileAndTheRecordInMemory) {
  store.loadState();
  const std::string before = files.files.at(kPath);
  for (bool failWrite : {true, false}) {
    files.failWrites = failWrite;
    files.failReplace = !failWrite;
    store.withState([](State& s) { s.DeviceName = "changed"; });
    EXPECT_EQ(files.files.at(kPath), before);
    EXPECT_EQ(store.getState().DeviceName, "changed");
  }
  files.failWrites = files.failReplace = false;
  // A change that does nothing still saves the whole record, so the name changed during the
  // failures reaches the file now.
  store.withState([](State&) {});
  EXPECT_EQ(fileJSON()["deviceName"], "changed");
}

// Each failed save gives one warning naming the step that failed: the .tmp path for the write, the
// real path for the replace. The save that works adds none.
TEST_F(StateStoreTest, AFailedSaveIsToldOnceAndASuccessfulOneNot) {
  store.loadState();
  ASSERT_TRUE(warnings.empty());
  files.failWrites = true;
  store.withState([](State& s) { s.DeviceName = "a"; });
  files.failWrites = false;
  files.failReplace = true;
  store.withState([](State& s) { s.DeviceName = "b"; });
  files.failReplace = false;
  store.withState([](State& s) { s.DeviceName = "c"; });
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "could not write /cfg/Voskari/state.json.tmp; the change is kept in memory",
                "could not replace /cfg/Voskari/state.json; the change is kept in memory"}));
}

// Unlike the warnings, the message to the person comes once for a run of failures: the second
// failed change adds neither a message nor a log row.
TEST_F(StateStoreTest, ChangesThatCannotBeSavedAreToldOnceWhileSavingFails) {
  store.loadState();
  files.failWrites = true;
  EXPECT_FALSE(store.withState([](State& s) { s.Settings.Notify = false; }));
  EXPECT_FALSE(store.withState([](State& s) { s.Settings.Notify = true; }));
  const std::string message =
      "Voskari cannot save its settings in /cfg/Voskari. Changes last only until it stops.";
  EXPECT_EQ(told, (std::vector<std::string>{message}));
  State s = store.getState();
  ASSERT_EQ(s.Log.size(), 1u);
  EXPECT_EQ(s.Log[0].Action, "Settings not saved");
  EXPECT_EQ(s.Log[0].Detail, message);

  files.failWrites = false;
  // A save that works ends the run, so the next failure counts as a new one and brings the count
  // to 2.
  EXPECT_TRUE(store.withState([](State&) {}));
  files.failReplace = true;  // failing again after a save that worked is told again
  EXPECT_FALSE(store.withState([](State&) {}));
  EXPECT_EQ(told.size(), 2u);
}

// Loading writes the defaults, so a folder that cannot be written is noticed at once, before any
// setting changes. The app still gets an identity, held in memory.
TEST_F(StateStoreTest, AReadOnlyFolderAtStartIsToldToo) {
  files.failWrites = true;
  store.loadState();
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(store.getState().DeviceUID.size(), 32u);
}

// Editing the returned record must not reach the store; a change made that way would skip the save
// and be lost unnoticed.
TEST_F(StateStoreTest, GetStateIsACopy) {
  store.loadState();
  State copy = store.getState();
  copy.DeviceName = "not saved";
  copy.Log.push_back({});
  EXPECT_EQ(store.getState().DeviceName, "");
  EXPECT_TRUE(store.getState().Log.empty());
}

}  // namespace
}  // namespace vsk
