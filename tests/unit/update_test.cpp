#include "install/update.h"
#include "install/update_bytes.h"

#include <gtest/gtest.h>

#include "base/hex.h"
#include "os/posix/posix.h"
#include "unit/fake_install.h"
#include "unit/fake_web.h"
#include "unit/fakes.h"
#include "version.h"

namespace vsk::test {
namespace {

using namespace std::chrono;

// The Updater gets this as its website, and an offer's address must have the same host to be
// fetched.
constexpr char kBase[] = "https://hollisfen.com";
constexpr char kFileURL[] = "https://hollisfen.com/files/Voskari.exe";
// The download folder. Tests list it after a failure to see that nothing stayed behind.
constexpr char kUpdates[] = "/cfg/updates";

std::string sha256Hex(const std::string& bytes) {
  // The star takes the digest out of an optional without a check, so this helper counts on the
  // hash succeeding.
  return toHex(*OpenSslCrypto().sha256(bytes));
}

// A new program as the website would serve it.
std::string programBytes(const std::string& version = "1.2.0") {
  // The byte checks look at the first two bytes and at the marker. A body made for another version
  // still fits its own hash and size, so the marker alone gives it away.
  return "MZ\x90\x00 program " + std::string("##VSK-VERSION=") + version + "## rest";
}

// Hash and size are worked out from the body, so the offer and the file agree until a test changes
// one of them. A test that wants a later check to fail must build the offer from the changed body,
// or the hash check would stop it first.
Json offerJSON(const std::string& body, const std::string& version = "1.2.0",
               bool automatic = false) {
  // The notes have two lines on purpose: the status keeps both, the log entry shows just the
  // first.
  return Json{{"version", version},
              {"url", kFileURL},
              {"sha256", sha256Hex(body)},
              {"size", body.size()},
              {"notes", "Faster.\nAnd more."},
              {"auto", automatic}};
}

// Serves `body` at the file's address the way a client reads it: cut at maxBody.
FakeWeb::Reply serving(std::string body, int status = 200) {
  // The closure owns the bytes, because the fake web calls it long after the caller's string may
  // be gone.
  return [body = std::move(body), status](const WebRequest& req) -> std::optional<WebAnswer> {
    // The updater asks for one byte more than the offer's size. For an offer of 100 bytes a longer
    // body is cut at 101, which is enough to show that it is too long.
    return WebAnswer{status, body.substr(0, req.maxBody)};
  };
}

// The store, the files and the clock come from StoreFixture. The updater holds references to the
// members above it and its task hook captures this, so the fixture must stay where it was built:
// copying or moving it would leave the hook pointing at the old object.
struct UpdaterFixture : StoreFixture {
  FakeWeb web;
  // Shares the file map with the updater, so filesIn sees what the updater wrote and what a test
  // put there by hand.
  FakeInstall install{files};
  OpenSslCrypto sha;
  FakeEnv env;
  RecordedNotices notices;
  // Deferred work waits here until runTasks. An empty list after an offer means that no automatic
  // attempt was planned.
  std::vector<std::function<void()>> tasks;
  // Declared last so that everything it refers to is built before it and destroyed after it.
  Updater updater{{web, files, install, sha, env, store, clock, notices, kBase, kUpdates,
                   [this](std::function<void()> t) { tasks.push_back(std::move(t)); }}};

  void runTasks() {
    // The list is emptied before the first task runs. A task that queues another then appends to
    // the member and not to the vector being walked, and the new one waits for the next call.
    auto now = std::move(tasks);
    // A moved-from vector is valid but its content is unspecified, hence the explicit clear.
    tasks.clear();
    for (auto& t : now) t();
  }
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& e : store.getState().Log) out.push_back(e.Action);
    return out;
  }
};

TEST(UpdateVersions, NewerComparesTheFirstThreeNumbers) {
  struct Case {
    const char *a, *b;
    bool newer;
  } cases[] = {
      {"1.2", "1.1.0", true},     {"2", "1.1.0", true},        {"1.1.1", "1.1.0", true},
      {"1.10.0", "1.9.0", true},  {"1.9.0", "1.10.0", false},  {"1.1.0", "1.1.0", false},
      {"1.0.9", "1.1.0", false},  {"1.1.0.7", "1.1.0", false}, {"1.1.0.1", "1.1.0", false},
      {"v2.0.0", "1.1.0", false}, {"garbage", "1.1.0", false}, {"", "1.1.0", false},
      {"1.1.x", "1.1.0", false},  {"1.2.0", "1.1.x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// One to four groups of digits and nothing else, each at most 65535 and at most five digits long:
// 01 passes, 000001 does not although its value is 1. The rule matters because the version becomes
// part of the saved file's name, where a slash, a backslash or a colon would change the place
// written to.
TEST(UpdateVersions, OnlyDottedNumbersArePlainVersions) {
  struct Case {
    const char* version;
    bool plain;
  } cases[] = {
      {"1.2.0", true},
      {"2", true},
      {"1.2.0.7", true},
      {"65535.65535.65535.65535", true},
      {"01.2.0", true},
      {"", false},
      {"1.2.0.7.1", false},
      {"1.65536.0", false},
      {"000001.2.0", false},
      {"1..2", false},
      {".1.2", false},
      {"1.2.", false},
      {"1.2.0\\..\\..\\x", false},
      {"1.2.0/../../x", false},
      {"..", false},
      {"C:\\x", false},
      {"1.2.0 ", false},
      {" 1.2.0", false},
      {"+1.2.0", false},
      {"-1.2.0", false},
      {"1.2.0-beta", false},
      {"v1.2.0", false},
      {"1.2.0:stream", false},
      {"\xEF\xBC\x91.2.0", false},  // a full-width digit one
  };
  for (const auto& c : cases) EXPECT_EQ(isPlainVersion(c.version), c.plain) << c.version;
  // The table holds C strings and cannot carry a zero byte. The explicit length keeps it: a check
  // that stopped there would see just "1.2" and accept.
  EXPECT_FALSE(isPlainVersion(std::string("1.2\0.0", 5)));
}

// The limit counts bytes, and a text without a line feed is cut by it alone. The result is what
// the log shows of an offer's notes.
TEST(UpdateVersions, FirstLineStopsAtTheLineFeedAndAt120Bytes) {
  EXPECT_EQ(firstLine("one\ntwo"), "one");
  EXPECT_EQ(firstLine(std::string(200, 'x')), std::string(120, 'x'));
  EXPECT_EQ(firstLine(""), "");
}

TEST(UpdateOffers, ReadsEachMemberOrItsEmptyValue) {
  // A member of the wrong type reads like a missing one: the number 2 is no version text and the
  // text "true" is no boolean, so both give the empty value. A fractional size is cut, not
  // rounded, so 12.9 gives 12.
  auto o = readOffer(Json{{"version", 2}, {"size", 12.9}, {"auto", "true"}, {"notes", "n"}});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->Version, "");
  EXPECT_EQ(o->Size, 12);
  EXPECT_FALSE(o->Auto);
  EXPECT_EQ(o->Notes, "n");
  // Something that is not an object gives no offer at all, unlike an object with unusable members.
  EXPECT_FALSE(readOffer(Json()));
  EXPECT_FALSE(readOffer(Json::array()));
}

// Notes are kept up to 2000 bytes and versions up to 32. A character that would cross the limit is
// dropped whole, so the kept text stays valid UTF-8. After 1999 letters the three-byte sign would
// end at 2002, so 1999 bytes remain; after 1997 it ends at exactly 2000 and stays. In the version,
// 31 + 3 is past 32, which leaves 31.
TEST(UpdateOffers, LongTextsAreCutAtACharacterBoundary) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    const char* name;
    std::string notes, keptNotes, version, keptVersion;
  } cases[] = {
      {"3.9 MB of notes", std::string(3'900'000, 'n'), std::string(2000, 'n'), "1.2.0", "1.2.0"},
      {"notes of exactly the limit", std::string(2000, 'n'), std::string(2000, 'n'), "1.2.0",
       "1.2.0"},
      {"a character across the limit", std::string(1999, 'n') + euro + "tail",
       std::string(1999, 'n'), "1.2.0", "1.2.0"},
      {"a character that ends at the limit", std::string(1997, 'n') + euro + "tail",
       std::string(1997, 'n') + euro, "1.2.0", "1.2.0"},
      {"a long version", "n", "n", std::string(100, '1'), std::string(32, '1')},
      {"a version with a character across its limit", "n", "n", std::string(31, '1') + euro,
       std::string(31, '1')},
  };
  for (const auto& c : cases) {
    auto o = readOffer(Json{{"version", c.version}, {"notes", c.notes}});
    ASSERT_TRUE(o) << c.name;
    // Compared inside EXPECT_TRUE so that a failure prints a byte count and not megabytes of
    // notes.
    EXPECT_TRUE(o->Notes == c.keptNotes) << c.name << ": " << o->Notes.size() << " bytes";
    EXPECT_EQ(o->Version, c.keptVersion) << c.name;
  }
}

TEST(UpdateOffers, HugeNotesDoNotSwellTheStatus) {
  UpdaterFixture f;
  const auto body = programBytes();
  Json offer = offerJSON(body);
  offer["notes"] = std::string(3'900'000, 'x');
  f.updater.handleUpdateOffer(offer);
  EXPECT_EQ(f.updater.updateStatus()["notes"].get<std::string>().size(), kMaxOfferNotesBytes);
  // The notes take 2000 bytes at most, which leaves fewer than 100 for the other members together
  // with their names and punctuation.
  EXPECT_LT(dumpJSON(f.updater.updateStatus()).size(), 2100u);
}

// The website repeats its offer, so the second identical one must add neither a log entry nor a
// notice.
TEST(UpdateOffers, AManualOfferIsLoggedAndAnnouncedOncePerRun) {
  UpdaterFixture f;
  const auto body = programBytes();
  f.updater.handleUpdateOffer(offerJSON(body));
  f.updater.handleUpdateOffer(offerJSON(body));
  EXPECT_EQ(f.actions(), std::vector<std::string>{"Update available: version 1.2.0"});
  EXPECT_EQ(f.store.getState().Log[0].Detail, "Faster.");
  EXPECT_EQ(f.notices.shown(),
            (std::vector<Notice>{
                {"Update available", "Voskari 1.2.0 is ready. Open the app to install it."}}));
  // A manual offer plans no work; it waits until startUpdate is called.
  EXPECT_TRUE(f.tasks.empty());
  Json status = f.updater.updateStatus();
  EXPECT_EQ(status["version"], "1.2.0");
  EXPECT_EQ(status["size"], body.size());
  // Empty means offered but not tried yet; an attempt turns it into "installing" or "failed".
  EXPECT_EQ(status["state"], "");
}

// Three outcomes are told apart here: a good offer is kept, an unusable one changes nothing, and a
// null one withdraws what was kept. The rows carry no address or size because those are not looked
// at until startUpdate; version and hash length alone decide whether an offer is taken.
TEST(UpdateOffers, InvalidOrOlderOffersLeaveTheCurrentOneAndAMissingOneForgetsIt) {
  UpdaterFixture f;
  f.updater.handleUpdateOffer(offerJSON(programBytes()));
  struct Case {
    const char* name;
    Json offer;
  } ignored[] = {
      {"sha256 of 63", Json{{"version", "1.3.0"}, {"sha256", std::string(63, 'a')}}},
      {"sha256 of 65", Json{{"version", "1.3.0"}, {"sha256", std::string(65, 'a')}}},
      {"same version", Json{{"version", kVersion}, {"sha256", std::string(64, 'a')}}},
      {"older", Json{{"version", "1.0.9"}, {"sha256", std::string(64, 'a')}}},
      {"fourth part", Json{{"version", "1.1.0.1"}, {"sha256", std::string(64, 'a')}}},
      {"garbage", Json{{"version", "soon"}, {"sha256", std::string(64, 'a')}}},
      {"a path in the version",
       Json{{"version", "1.2.0\\..\\..\\x"}, {"sha256", std::string(64, 'a')}}},
      {"an absolute path",
       Json{{"version", "2.0.0/../../../tmp/x"}, {"sha256", std::string(64, 'a')}}},
      {"five numbers", Json{{"version", "1.3.0.0.1"}, {"sha256", std::string(64, 'a')}}},
      {"a number past 65535", Json{{"version", "1.70000.0"}, {"sha256", std::string(64, 'a')}}},
  };
  for (const auto& c : ignored) {
    f.updater.handleUpdateOffer(c.offer);
    EXPECT_EQ(f.updater.updateStatus()["version"], "1.2.0") << c.name;
  }
  // The single entry belongs to the first offer, so the ignored ones left no trace in the log
  // either.
  EXPECT_EQ(f.actions().size(), 1u);
  // A null offer says that there is nothing to install any more. The kept one must go, or
  // startUpdate would still fetch it.
  f.updater.handleUpdateOffer(Json());
  EXPECT_FALSE(f.updater.updateStatus().contains("version"));
  EXPECT_FALSE(f.updater.startUpdate());
}

TEST(UpdateOffers, AVersionThatIsAPathIsNeverFetchedOrSaved) {
  // Each file would pass every other check, its marker included.
  for (const std::string version :
       {"1.2.0\\..\\..\\x", "1.2.0/../../x", "9.0.0\\C:\\Users\\x", "1.2.0\\..\\..\\"}) {
    SCOPED_TRACE(version);
    UpdaterFixture f;
    const std::string body = programBytes(version);
    f.web.byDefault("Voskari.exe", serving(body));
    // Offered as automatic so that both ways to a download are tried: the queued task and the
    // direct call below.
    f.updater.handleUpdateOffer(offerJSON(body, version, true));
    f.runTasks();
    auto r = f.updater.startUpdate();
    ASSERT_FALSE(r);
    // This sentence shows that the offer was dropped on arrival. A later refusal would name the
    // address, the size or the file.
    EXPECT_EQ(r.error().text, "no update is available");
    EXPECT_EQ(f.web.count("Voskari.exe"), 0);
    EXPECT_TRUE(f.install.starts.empty());
    // Looks through the whole file map and not just the download folder, since a version with ".."
    // in it would put the file somewhere else.
    for (const auto& [path, bytes] : f.files.files)
      EXPECT_EQ(path.find(".exe"), std::string::npos) << path;
    EXPECT_TRUE(f.actions().empty());
  }
}

// With the setting off, an automatic offer is still logged and can be started by hand, but it
// plans no task and shows no notice.
TEST(UpdateOffers, AnAutomaticOfferWaitsForTheSettingAndIsNotAnnounced) {
  UpdaterFixture f;
  f.store.withState([](State& s) { s.Settings.AutoUpdate = false; });
  f.updater.handleUpdateOffer(offerJSON(programBytes(), "1.2.0", true));
  EXPECT_TRUE(f.tasks.empty());
  EXPECT_TRUE(f.notices.shown().empty());
  EXPECT_EQ(f.actions(), std::vector<std::string>{"Update available: version 1.2.0"});
}

// The wait runs from the latest attempt, whoever started it. The first attempt fails at 0:00 and
// the button's at 5:59:59. One hour later the first is almost seven hours old but the second just
// one, so nothing is planned. After five more hours the second is six hours old, and a task
// appears.
TEST(UpdateOffers, AFailedAutomaticAttemptIsRetriedByItselfOnlyAfterSixHours) {
  UpdaterFixture f;
  // An empty optional stands for no answer at all, as opposed to an answer with an error status.
  f.web.byDefault("Voskari.exe", std::optional<WebAnswer>{});  // the website is away
  const Json offer = offerJSON(programBytes(), "1.2.0", true);
  f.updater.handleUpdateOffer(offer);
  ASSERT_EQ(f.tasks.size(), 1u);
  f.runTasks();
  EXPECT_EQ(f.updater.updateStatus()["state"], "failed");

  f.clock.stepWall(-hours(24));  // the six hours are counted on the steady clock
  f.clock.advance(hours(6) - seconds(1));
  f.updater.handleUpdateOffer(offer);
  EXPECT_TRUE(f.tasks.empty());
  // The window's button retries at once, and the six hours count from then.
  EXPECT_FALSE(f.updater.startUpdate());
  f.clock.advance(hours(1));
  f.updater.handleUpdateOffer(offer);
  EXPECT_TRUE(f.tasks.empty());
  f.clock.advance(hours(5));
  f.updater.handleUpdateOffer(offer);
  EXPECT_EQ(f.tasks.size(), 1u);
  // The last task is planned but not run, so the count holds the first automatic attempt and the
  // button's.
  EXPECT_EQ(f.web.count("Voskari.exe"), 2);
}

// The whole good path. The tamper table below starts from the same offer and file, so a step added
// here that can fail deserves a row there.
TEST(UpdateDownload, AGoodFileIsSavedStartedAndRemembered) {
  UpdaterFixture f;
  const auto body = programBytes();
  f.web.byDefault("Voskari.exe", serving(body));
  f.updater.handleUpdateOffer(offerJSON(body));
  ASSERT_TRUE(f.updater.startUpdate());

  const std::string saved = std::string(kUpdates) + "/Voskari-1.2.0.exe";
  // Comparing the whole list also shows that no temporary file is left next to the finished one.
  EXPECT_EQ(f.install.filesIn(kUpdates), std::vector<std::string>{saved});
  EXPECT_EQ(f.files.files[saved], body);
  EXPECT_EQ(f.install.starts, (std::vector<Start>{{saved, {"--auto-update"}, "", true}}));
  EXPECT_EQ(f.updater.updateStatus()["state"], "installing");
  EXPECT_EQ(f.updater.updateStatus()["message"], "Installing version 1.2.0\u2026");
  // The version running now is stored, not the one being installed. On its first start the new
  // program finds a version other than its own there and so knows that it has replaced an older
  // one.
  EXPECT_EQ(f.store.getState().LastVersion, kVersion);
  EXPECT_EQ(f.actions().back(), "Installing update 1.2.0");

  auto req = f.web.requests().at(0);
  EXPECT_TRUE(req.get);
  EXPECT_EQ(req.headers, (decltype(req.headers){{"User-Agent", kUserAgent}}));
  // One byte above the offered size: an exact file fits, and a longer one shows itself without
  // being read to its end.
  EXPECT_EQ(req.maxBody, body.size() + 1);
  EXPECT_EQ(req.timeout, seconds(600));
  // Busy: a second press changes nothing.
  EXPECT_TRUE(f.updater.startUpdate());
  // While an installation is under way startUpdate reports success without asking the website
  // again, so an impatient second press is harmless.
  EXPECT_EQ(f.web.count("Voskari.exe"), 1);
}

// Every way an offer or its file can be wrong: refused with its sentence,
// nothing started, nothing left in the download folder.
TEST(UpdateDownload, TheTamperTable) {
  // Many rows capture this by reference, so it must outlive the table and the web replies made
  // from it.
  const std::string good = programBytes();
  struct Case {
    const char* name;
    // Runs after a valid offer and a good reply are in place and spoils what it needs to. Where
    // the reason lies in the file itself, the row rebuilds the offer too, so that size and hash
    // agree and the check under test is the one that refuses.
    std::function<void(Json& offer, UpdaterFixture& f)> tamper;
    std::string error;
  } cases[] = {
      {"another host", [](Json& o, auto&) { o["url"] = "https://evil.example/Voskari.exe"; },
       "the update address is not on the website — ignored"},
      {"look-alike host",
       [](Json& o, auto&) { o["url"] = "https://hollisfen.com.evil/Voskari.exe"; },
       "the update address is not on the website — ignored"},
      {"user-info disguise",
       [](Json& o, auto&) { o["url"] = "https://hollisfen.com@evil/Voskari.exe"; },
       "the update address is not on the website — ignored"},
      {"credentials", [](Json& o, auto&) { o["url"] = "https://u:p@hollisfen.com/Voskari.exe"; },
       "the update address is not on the website — ignored"},
      {"http under https", [](Json& o, auto&) { o["url"] = "http://hollisfen.com/Voskari.exe"; },
       "the update address is not on the website — ignored"},
      {"empty user-info", [](Json& o, auto&) { o["url"] = "https://@hollisfen.com/Voskari.exe"; },
       "the update address is not on the website — ignored"},
      {"empty user and password",
       [](Json& o, auto&) { o["url"] = "https://:@hollisfen.com/Voskari.exe"; },
       "the update address is not on the website — ignored"},
      {"relative address", [](Json& o, auto&) { o["url"] = "/files/Voskari.exe"; },
       "the update address is not on the website — ignored"},
      {"size 0", [](Json& o, auto&) { o["size"] = 0; }, "the update has an unexpected size"},
      {"size -1", [](Json& o, auto&) { o["size"] = -1; }, "the update has an unexpected size"},
      {"150 MiB + 1", [](Json& o, auto&) { o["size"] = kMaxUpdateBytes + 1; },
       "the update has an unexpected size"},
      {"one byte less offered", [&](Json& o, auto&) { o["size"] = good.size() - 1; },
       "the download was incomplete"},
      {"one byte more offered", [&](Json& o, auto&) { o["size"] = good.size() + 1; },
       "the download was incomplete"},
      {"the body keeps coming",
       [&](Json&, UpdaterFixture& f) {
         // The read stops at size + 1, so the count is one too high whatever the length of the
         // surplus. An offer one byte too small is caught in the same way: the full file is then
         // one more than expected.
         f.web.byDefault("Voskari.exe", serving(good + std::string(1 << 20, 'x')));
       },
       "the download was incomplete"},
      {"connection dropped mid-way",
       [&](Json&, UpdaterFixture& f) {
         // The status is still 200, so the byte count is what tells that the rest is missing.
         f.web.byDefault("Voskari.exe", serving(good.substr(0, good.size() / 2)));
       },
       "the download was incomplete"},
      {"every byte, then a failed read",
       [&](Json&, UpdaterFixture& f) {
         // Size and hash would both fit here. The answer's third member marks the failed read, and
         // that alone must be enough to refuse the file.
         f.web.byDefault("Voskari.exe", [&](const WebRequest&) -> std::optional<WebAnswer> {
           return WebAnswer{200, good, true};
         });
       },
       "the download was incomplete"},
      {"no connection",
       [](Json&, UpdaterFixture& f) { f.web.byDefault("Voskari.exe", std::optional<WebAnswer>{}); },
       "could not download the update"},
      {"not found",
       [&](Json&, UpdaterFixture& f) { f.web.byDefault("Voskari.exe", serving(good, 404)); },
       "could not download the update (HTTP 404)"},
      {"wrong hash", [](Json& o, auto&) { o["sha256"] = std::string(64, '0'); },
       "the downloaded file did not match its fingerprint — not installed"},
      {"no MZ",
       [](Json& o, UpdaterFixture& f) {
         // Swaps the first two letters and keeps the rest, marker included. The offer is made from
         // the changed body, so the hash passes and the missing MZ is what stops it.
         const std::string body = "ZM" + programBytes().substr(2);
         o = offerJSON(body);
         f.web.byDefault("Voskari.exe", serving(body));
       },
       "the download is not a Windows program"},
      {"no marker",
       [](Json& o, UpdaterFixture& f) {
         const std::string body = "MZ a program without its version";
         o = offerJSON(body);
         f.web.byDefault("Voskari.exe", serving(body));
       },
       "the download is not Voskari 1.2.0"},
      {"another version's marker",
       [](Json& o, UpdaterFixture& f) {
         // The file is sound and matches its hash, but its marker names another version than the
         // offer does.
         const std::string body = programBytes("1.3.0");
         o = offerJSON(body);
         o["version"] = "1.2.0";
         f.web.byDefault("Voskari.exe", serving(body));
       },
       "the download is not Voskari 1.2.0"},
      {"the disk refuses the write", [](Json&, UpdaterFixture& f) { f.install.failWrites = true; },
       "could not save the update"},
      {"a wrong file and a full disk: the file is what is told",
       [](Json& o, UpdaterFixture& f) {
         o["sha256"] = std::string(64, '0');
         // With both faults present the sentence about the file must win, since freeing disk space
         // would not help the user.
         f.install.failWrites = true;
       },
       "the downloaded file did not match its fingerprint — not installed"},
      {"the rename fails", [](Json&, UpdaterFixture& f) { f.files.failReplace = true; },
       "could not save the update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row, because a failed attempt leaves its state, its log entry and its
    // clock reading in the updater.
    UpdaterFixture f;
    // Set before tamper runs, so a row that calls byDefault itself replaces this reply.
    f.web.byDefault("Voskari.exe", serving(good));
    Json offer = offerJSON(good);
    c.tamper(offer, f);
    f.updater.handleUpdateOffer(offer);
    auto r = f.updater.startUpdate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
    EXPECT_TRUE(f.install.starts.empty());
    // Holds for the late failures as well: a refused write or a failed rename must take the
    // partial file away.
    EXPECT_TRUE(f.install.filesIn(kUpdates).empty());
    EXPECT_EQ(f.updater.updateStatus()["state"], "failed");
    EXPECT_EQ(f.updater.updateStatus()["message"], c.error);
    const LogEntry last = f.store.getState().Log.back();
    EXPECT_EQ(last.Action, "Update to 1.2.0 failed");
    EXPECT_FALSE(last.OK);
    EXPECT_EQ(last.Detail, c.error);
    // Left empty, because afterUpdateCheck would otherwise take a failed attempt for an installed
    // update at a later start.
    EXPECT_EQ(f.store.getState().LastVersion, "");
  }
}

// The checks read the bytes as they arrive; whatever the pieces, they learn
// what a reading of the whole file would.
TEST(UpdateDownload, TheBytesAreJudgedAlikeInAnyPieces) {
  // Taken from the code under test, so the lengths below follow the marker if its format changes.
  const std::string marker = versionMarker("1.2.0");
  struct Case {
    const char* name;
    std::string bytes;
    bool mz, marker;
  } cases[] = {
      {"a program", programBytes(), true, true},
      {"the marker at the very end", "MZ" + std::string(40, 'x') + marker, true, true},
      {"the marker at the very start", marker + "MZ", false, true},
      {"the marker one byte short", "MZ " + marker.substr(0, marker.size() - 1), true, false},
      {"another version's marker", programBytes("1.2.1"), true, false},
      {"a lone M", "M", false, false},
  };
  for (const auto& c : cases) {
    // Pieces of one byte split the MZ and the marker everywhere. One byte less than the marker can
    // never hold it whole, so a search that looked at each piece alone would miss it. The last
    // value feeds the file at once.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, marker.size() - 1, marker.size(),
                         marker.size() + 1, c.bytes.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      UpdateBytes seen(OpenSslCrypto().sha256Stream(), "1.2.0");
      // The final piece may be shorter; substr cuts it at the end of the text.
      for (size_t at = 0; at < c.bytes.size(); at += piece)
        seen.add(std::string_view(c.bytes).substr(at, piece));
      EXPECT_EQ(seen.received(), c.bytes.size());
      EXPECT_EQ(seen.startsWithMZ(), c.mz);
      EXPECT_EQ(seen.hasMarker(), c.marker);
      EXPECT_EQ(seen.digest(), OpenSslCrypto().sha256(c.bytes));
    }
  }
  // Without a hash stream the bytes can still be added, and the digest is empty instead of some
  // wrong value.
  UpdateBytes noHash(nullptr, "1.2.0");
  noHash.add(programBytes());
  EXPECT_EQ(noHash.digest(), std::nullopt);
}

TEST(UpdateDownload, AcceptsAnUpperCaseHashAndTestFilesWithoutMZ) {
  UpdaterFixture f;
  // Starts with "#!" where a Windows program has MZ, but carries the marker of the offered
  // version.
  const std::string body = "#!/bin/sh ##VSK-VERSION=1.2.0##";
  f.web.byDefault("Voskari.exe", serving(body));
  Json offer = offerJSON(body);
  std::string upper = offer["sha256"];
  // toupper is undefined for negative values, which a plain char may have, hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  offer["sha256"] = upper;
  // This variable is what lets a file without MZ through; the tamper table leaves it unset and is
  // refused.
  f.env.vars["VSK_TEST_UPDATE"] = "1";
  f.updater.handleUpdateOffer(offer);
  EXPECT_TRUE(f.updater.startUpdate());
}

TEST(UpdateDownload, AnAddressIsOnTheWebsiteByHostAndScheme) {
  struct Case {
    const char *url, *base;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:8080/f", "http://127.0.0.1:8080", true},
      {"https://127.0.0.1:8443/f", "http://127.0.0.1:8080", true},
      {"HTTPS://HollisFen.com/f", "https://hollisfen.com/", true},
      // Ports are not compared: the file's own checks stand whatever serves it.
      {"http://127.0.0.1:8081/f", "http://127.0.0.1:8080", true},
      {"https://hollisfen.com:8443/f", "https://hollisfen.com", true},
      {"https://hollisfen.com:443/f", "https://hollisfen.com", true},
      {"http://localhost:8080/f", "http://127.0.0.1:8080", false},
      {"http://@127.0.0.1:8080/f", "http://127.0.0.1:8080", false},
      {"http://:@127.0.0.1:8080/f", "http://127.0.0.1:8080", false},
      {"https://@hollisfen.com/f", "https://hollisfen.com", false},
      {"https://hollisfen.com@evil.example/f", "https://hollisfen.com", false},
      {"http://hollisfen.com:443/f", "https://hollisfen.com", false},
      {"ftp://hollisfen.com/f", "https://hollisfen.com", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkUpdateAddress(c.url, c.base).has_value(), c.accepted)
        << c.url << " on " << c.base;
  }
}

TEST(UpdateDownload, AStartThatFailsIsReported) {
  UpdaterFixture f;
  const auto body = programBytes();
  f.web.byDefault("Voskari.exe", serving(body));
  // Download, checks and saving all pass, so the error can come from the start alone.
  f.install.failStarts = true;
  f.updater.handleUpdateOffer(offerJSON(body));
  auto r = f.updater.startUpdate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "could not start the update");
  EXPECT_EQ(f.updater.updateStatus()["state"], "failed");
}

// The log entry and LastVersion are in place as soon as the check returns. The notice and the
// emptied folder are looked at after the queued tasks have run, so a change that moves work
// between the two steps has to keep this order.
TEST(UpdateAfter, TheFirstStartOfANewVersionReportsItAndClearsTheDownloads) {
  UpdaterFixture f;
  f.files.files[std::string(kUpdates) + "/Voskari-1.1.0.exe"] = "old";
  // A stored version that is neither empty nor the running one is the sign that an update took
  // place.
  f.store.withState([](State& s) { s.LastVersion = "1.0.0"; });
  f.updater.afterUpdateCheck();
  EXPECT_EQ(f.actions(), std::vector<std::string>{std::string("Updated to version ") + kVersion});
  EXPECT_EQ(f.store.getState().Log[0].Detail, "from 1.0.0");
  EXPECT_EQ(f.store.getState().LastVersion, kVersion);
  f.runTasks();
  EXPECT_EQ(f.notices.shown(),
            (std::vector<Notice>{{"Voskari was updated", std::string("Now version ") + kVersion +
                                                             ". This PC is still linked."}}));
  EXPECT_TRUE(f.install.filesIn(kUpdates).empty());
}

// An empty LastVersion means that no earlier version is known, so there is nothing to announce.
// The running version is still stored, which gives the next update something to compare with.
TEST(UpdateAfter, AFreshInstallationLogsNothing) {
  UpdaterFixture f;
  f.updater.afterUpdateCheck();
  EXPECT_TRUE(f.actions().empty());
  EXPECT_EQ(f.store.getState().LastVersion, kVersion);
  f.runTasks();
  EXPECT_TRUE(f.notices.shown().empty());
}

}  // namespace
}  // namespace vsk::test
