// Sound through a scripted sound system: the volume commands, the readings,
// listing and choosing outputs, the microphone, and every failure sentence.
#include "controls/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "os/sim/audio.h"
#include "unit/fake_audio.h"

namespace vsk {
namespace {

using test::FakeAudio;
using test::hr;
using test::kAccessDenied;
using test::kNotFound;
using test::kNotImpl;
using Strings = std::vector<std::string>;

// Starts each test with two outputs, speakers at 0.4 and an unmuted microphone at 0.8. Tests that
// need other conditions per row build their own FakeAudio and share only the workers.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.makeOutputs(2);
    fake.speakers.level = 0.4f;
    fake.mic = test::FakeEndpoint{0.8f, false};
  }
  // Runs after every test of this fixture, so a sound object that is not released fails the test
  // even when its results were right.
  void TearDown() override { EXPECT_EQ(fake.live(), 0) << "an object outlived its operation"; }

  FakeAudio fake;
  SimCom com;  // no apartment on Linux
  SystemClock clock;
  // The workers are made from com and clock, and audio from fake and the workers. The declaration
  // order has to stay, as it also makes audio go first at the end.
  ComWorkers workers{com, clock};
  Audio audio{fake, workers};
};

// 0.125 is 12.5 percent and gives 13, 0.375 is 37.5 and gives 38, and 0.124 gives 12. Both halves
// are exact in binary, so the rounding rule alone decides. Values outside 0 to 1 are held to 0 and
// 100, and NaN has no level at all.
TEST(LevelOf, RoundsHalvesAwayFromZeroAndHoldsToTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float scalar;
    std::optional<int> level;
  } cases[] = {{0.125f, 13}, {0.124f, 12}, {0.375f, 38}, {0.0f, 0},
               {1.0f, 100},  {1.5f, 100},  {-0.25f, 0},  {nan, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(levelOf(c.scalar), c.level) << c.scalar;
}

// The journal lists the writes in the order they were made: first the level, then the unmuting,
// even if the sound was not muted. A step works on the rounded percentage and is held to the
// range: 97 + 5 gives 100, 20 - 50 gives 0, and 0.125 reads as 13, so 13 - 3 gives 0.10. The mute
// commands leave the level alone.
TEST_F(AudioTest, VolumeCommandsWriteTheScalarAndUnmute) {
  struct Case {
    std::function<Result<void>(Audio&)> op;
    float before;
    bool mutedBefore;
    Strings journal;
  } cases[] = {
      {[](Audio& a) { return a.ctlVolumeSet(100); }, 0.4f, true, {"level 1.00", "mute 0"}},
      {[](Audio& a) { return a.ctlVolumeSet(0); }, 0.4f, false, {"level 0.00", "mute 0"}},
      {[](Audio& a) { return a.ctlVolumeSet(37); }, 0.4f, false, {"level 0.37", "mute 0"}},
      {[](Audio& a) { return a.ctlVolumeStep(5); }, 0.97f, true, {"level 1.00", "mute 0"}},
      {[](Audio& a) { return a.ctlVolumeStep(-50); }, 0.20f, false, {"level 0.00", "mute 0"}},
      {[](Audio& a) { return a.ctlVolumeStep(-3); }, 0.125f, false, {"level 0.10", "mute 0"}},
      {[](Audio& a) { return a.ctlVolumeMute(true); }, 0.4f, false, {"mute 1"}},
      {[](Audio& a) { return a.ctlVolumeMute(false); }, 0.4f, true, {"mute 0"}},
  };
  for (const Case& c : cases) {
    FakeAudio f;
    f.makeOutputs(1);
    f.speakers.level = c.before;
    f.speakers.muted = c.mutedBefore;
    Audio a{f, workers};
    auto r = c.op(a);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(f.journal(), c.journal);
  }
}

// A step carries on where a plain reading would report the error: with nothing readable it counts
// from 0, so 0 + 10 writes 0.10.
TEST_F(AudioTest, StepFromAnUnreadableLevelStartsAtZero) {
  fake.speakers.getLevel = hr(0x88890004);
  ASSERT_TRUE(audio.ctlVolumeStep(10));
  EXPECT_EQ(fake.journal(), (Strings{"level 0.10", "mute 0"}));
}

TEST_F(AudioTest, ReadingGivesLevelAndMute) {
  fake.speakers.level = 0.125f;
  fake.speakers.muted = true;
  auto v = audio.getVolume();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->level, 13);
  EXPECT_TRUE(v->muted);

  // The fake is still muted here, so the false below comes from the failed call and not from the
  // stored state.
  fake.speakers.getMute = kAccessDenied;  // not tested: reads as not muted
  v = audio.getVolume();
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->muted);
}

// Every way a volume operation fails, with the sentence each gives.
TEST(AudioFailures, EachStepHasItsSentence) {
  using Setup = std::function<void(FakeAudio&)>;
  // A row breaks one thing through setup, runs op, and expects exactly text. The operations are
  // chosen so that commands sharing a step are seen to share its sentence.
  struct Case {
    const char* what;
    Setup setup;
    std::function<Result<void>(Audio&)> op;
    const char* text;
  };
  auto set = [](Audio& a) { return a.ctlVolumeSet(50); };
  auto step = [](Audio& a) { return a.ctlVolumeStep(5); };
  auto mute = [](Audio& a) { return a.ctlVolumeMute(true); };
  // Drops the reading and passes on the error, so that getVolume fits the same table as the
  // commands.
  auto read = [](Audio& a) -> Result<void> {
    auto v = a.getVolume();
    if (!v) return fail(v.error());
    return {};
  };
  auto micMute = [](Audio& a) { return a.ctlMicMute(true); };
  // The number in brackets is the result code in eight hex digits. Rows with 0x00000000 are calls
  // that succeed but hand back nothing usable, a null object or NaN, so checking the code alone
  // would not catch them. An absent device gets a plain sentence without a code.
  const Case cases[] = {
      {"no enumerator", [](FakeAudio& f) { f.enumerator = hr(0x800401F0); }, set,
       "Opening the sound system failed (0x800401F0)"},
      {"null enumerator", [](FakeAudio& f) { f.enumeratorGivesNull = true; }, mute,
       "Opening the sound system failed (0x00000000)"},
      {"no speakers", [](FakeAudio& f) { f.defaultOutput.reset(); }, set,
       "no speakers or headphones found"},
      {"no speakers", [](FakeAudio& f) { f.defaultOutput.reset(); }, step,
       "no speakers or headphones found"},
      {"no speakers", [](FakeAudio& f) { f.defaultOutput.reset(); }, mute,
       "no speakers or headphones found"},
      {"no volume control", [](FakeAudio& f) { f.speakers.activate = hr(0x80004002); }, read,
       "Opening the volume control failed (0x80004002)"},
      {"null volume control", [](FakeAudio& f) { f.speakers.activateGivesNull = true; }, set,
       "Opening the volume control failed (0x00000000)"},
      {"level refused", [](FakeAudio& f) { f.speakers.setLevel = kNotImpl; }, set,
       "Changing the volume failed (0x80004001)"},
      {"level refused", [](FakeAudio& f) { f.speakers.setLevel = kNotImpl; }, step,
       "Changing the volume failed (0x80004001)"},
      {"unreadable level", [](FakeAudio& f) { f.speakers.getLevel = hr(0x88890004); }, read,
       "Reading the volume failed (0x88890004)"},
      {"level NaN",
       [](FakeAudio& f) { f.speakers.level = std::numeric_limits<float>::quiet_NaN(); }, read,
       "Reading the volume failed (0x00000000)"},
      {"mute refused", [](FakeAudio& f) { f.speakers.setMute = kAccessDenied; }, mute,
       "Muting failed (0x80070005)"},
      {"no microphone", [](FakeAudio& f) { f.mic.reset(); }, micMute, "no microphone found"},
      {"mic mute refused", [](FakeAudio& f) { f.mic->setMute = kAccessDenied; }, micMute,
       "Muting the microphone failed (0x80070005)"},
  };
  SimCom com;  // no apartment on Linux
  SystemClock clock;
  ComWorkers workers{com, clock};
  for (const Case& c : cases) {
    FakeAudio f;
    f.makeOutputs(1);
    f.mic = test::FakeEndpoint{};
    // Runs after the defaults are in place, so a row can take away or spoil what was just set up.
    c.setup(f);
    Audio a{f, workers};
    auto r = c.op(a);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text, c.text) << c.what;
    // The Audio object is still alive at this point, so it must not hold on to any sound object
    // between operations, not even after a failure halfway through.
    EXPECT_EQ(f.live(), 0) << c.what;
  }
}

// Follows from the order of the writes: the level goes first, and its failure ends the command
// before the unmuting. A refused request therefore cannot make a muted PC audible.
TEST_F(AudioTest, SettingALevelThatIsRefusedLeavesTheMuteAlone) {
  fake.speakers.setLevel = kNotImpl;
  fake.speakers.muted = true;
  EXPECT_FALSE(audio.ctlVolumeSet(50));
  EXPECT_TRUE(fake.speakers.muted);
  // The journal holds accepted writes only; the refused level leaves no entry.
  EXPECT_TRUE(fake.journal().empty());
}

TEST_F(AudioTest, OutputsAreTheFirstTwentyWithTheDefault) {
  // Five more than the limit, with a default that lies inside it, so the list is cut while the
  // default is still found.
  fake.makeOutputs(25);
  fake.defaultOutput = 3;
  auto outs = audio.audioOutputs();
  ASSERT_TRUE(outs);
  ASSERT_EQ(outs->devices.size(), 20u);
  EXPECT_EQ(outs->devices.front(), (AudioDev{"id0", "Out 0"}));
  EXPECT_EQ(outs->devices.back(), (AudioDev{"id19", "Out 19"}));
  EXPECT_EQ(outs->defaultID, "id3");

  // This device exists in the fake but lies beyond the first twenty. Choosing accepts only what
  // the listing offers, so it counts as not connected.
  auto late = audio.ctlAudioOutput("id22");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text, "that sound device is not connected any more");
}

TEST_F(AudioTest, OddDevicesAreListedOrSkipped) {
  // A device without an identifier stays in the list with an empty one, and a device without a
  // name is called "Sound device". Only the last, which cannot be fetched, is left out, and it
  // does not spoil the rest of the list.
  fake.outputs = {{"a", "Speakers"},
                  {std::nullopt, "No identifier"},
                  {"c", std::nullopt},
                  {"d", "Gone", kNotFound}};
  // Having no default is not an error for the listing; its identifier is just empty.
  fake.defaultOutput.reset();
  auto outs = audio.audioOutputs();
  ASSERT_TRUE(outs);
  EXPECT_EQ(outs->devices, (std::vector<AudioDev>{
                               {"a", "Speakers"}, {"", "No identifier"}, {"c", "Sound device"}}));
  EXPECT_EQ(outs->defaultID, "");
}

TEST_F(AudioTest, ListingFailures) {
  fake.list = kAccessDenied;
  auto outs = audio.audioOutputs();
  ASSERT_FALSE(outs);
  EXPECT_EQ(outs.error().text, "Listing sound devices failed (0x80070005)");
  // The refusal has to be lifted first, or the call would fail on it and never reach the null
  // list.
  fake.list = kOk;
  fake.listGivesNull = true;
  outs = audio.audioOutputs();
  ASSERT_FALSE(outs);
  EXPECT_EQ(outs.error().text, "Listing sound devices failed (0x00000000)");
}

// A journal entry holds the device and the number of the role. Roles are switched one at a time,
// so their order decides what has already changed when one of them fails.
TEST_F(AudioTest, ChoosingAnOutputSwitchesTheThreeRolesInOrder) {
  ASSERT_TRUE(audio.ctlAudioOutput("id1"));
  EXPECT_EQ(fake.journal(), (Strings{"default id1 0", "default id1 1", "default id1 2"}));
}

// Identifiers are compared with letter case, so "ID1" is unknown. A policy object that is refused
// and one that is null give the same sentence. A failing role ends the switching without undoing
// the earlier ones: when communications fails, roles 0 and 1 stay on the new device, and when
// console fails, nothing has changed.
TEST_F(AudioTest, ChoosingAnOutputFailures) {
  struct Case {
    std::function<void(FakeAudio&)> setup;
    std::string id;
    const char* text;
    Strings switched;
  } cases[] = {
      {[](FakeAudio&) {}, "ID1", "that sound device is not connected any more", {}},
      {[](FakeAudio& f) { f.list = kAccessDenied; },
       "id1",
       "Listing sound devices failed (0x80070005)",
       {}},
      {[](FakeAudio& f) { f.policy = hr(0x80040154); },
       "id1",
       "this version of Windows does not allow changing the sound output from an app",
       {}},
      {[](FakeAudio& f) { f.policyGivesNull = true; },
       "id1",
       "this version of Windows does not allow changing the sound output from an app",
       {}},
      {[](FakeAudio& f) { f.roleFails[AudioRole::communications] = kAccessDenied; },
       "id1",
       "Changing the sound output failed (0x80070005)",
       {"default id1 0", "default id1 1"}},
      {[](FakeAudio& f) { f.roleFails[AudioRole::console] = kAccessDenied; },
       "id1",
       "Changing the sound output failed (0x80070005)",
       {}},
  };
  for (const Case& c : cases) {
    FakeAudio f;
    f.makeOutputs(2);
    c.setup(f);
    Audio a{f, workers};
    auto r = a.ctlAudioOutput(c.id);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text, c.text);
    EXPECT_EQ(f.journal(), c.switched) << c.text;
  }
}

// The status never reports an error; it leaves out what could not be read. An unreadable level
// takes the mute state with it but keeps the outputs, no playback device leaves an empty list, and
// without a sound system the object is empty.
TEST_F(AudioTest, VolumeStatus) {
  struct Case {
    const char* what;
    std::function<void(FakeAudio&)> setup;
    Json status;
  } cases[] = {
      {"whole", [](FakeAudio& f) { f.defaultOutput = 1; },
       Json::parse(R"({"level": 40, "muted": false, "output": {"id": "id1", "name": "Out 1"},
           "outputs": [{"id": "id0", "name": "Out 0"}, {"id": "id1", "name": "Out 1"}]})")},
      {"no playback device", [](FakeAudio& f) { f.makeOutputs(0); },
       Json::parse(R"({"outputs": []})")},
      {"default beyond the first twenty",
       [](FakeAudio& f) {
         f.makeOutputs(21);
         // Index 20 is the 21st device, one past the listed ones. Its name cannot be found in the
         // list, so "output" is left out.
         f.defaultOutput = 20;
       },
       Json()},  // checked below
      {"unreadable level", [](FakeAudio& f) { f.speakers.getLevel = kAccessDenied; },
       Json::parse(R"({"output": {"id": "id0", "name": "Out 0"},
           "outputs": [{"id": "id0", "name": "Out 0"}, {"id": "id1", "name": "Out 1"}]})")},
      {"no sound system", [](FakeAudio& f) { f.enumerator = hr(0x800401F0); }, Json::object()},
  };
  for (const Case& c : cases) {
    FakeAudio f;
    f.makeOutputs(2);
    f.speakers.level = 0.4f;
    c.setup(f);
    Audio a{f, workers};
    Json s = a.volumeStatus();
    // A null status marks the row whose twenty outputs would be tedious to spell out; only its
    // telling parts are compared.
    if (c.status.is_null()) {
      EXPECT_EQ(s["outputs"].size(), 20u);
      EXPECT_FALSE(s.contains("output"));
      EXPECT_EQ(s["level"], 40);
    } else {
      EXPECT_EQ(s, c.status) << c.what;
    }
  }
}

TEST_F(AudioTest, MicrophoneStatusAndMute) {
  fake.mic->muted = true;
  // 62.5 percent, rounded up to 63 as for the speakers.
  fake.mic->level = 0.625f;
  EXPECT_EQ(audio.micStatus(), Json::parse(R"({"present": true, "muted": true, "level": 63})"));
  ASSERT_TRUE(audio.ctlMicMute(false));
  EXPECT_EQ(fake.journal(), Strings{"mic-mute 0"});

  // The microphone still counts as present, because it could be opened and only its readings fail.
  fake.mic->getLevel = kAccessDenied;  // unread values stay 0 and false
  fake.mic->getMute = kAccessDenied;
  EXPECT_EQ(audio.micStatus(), Json::parse(R"({"present": true, "muted": false, "level": 0})"));

  fake.mic.reset();
  EXPECT_EQ(audio.micStatus(), Json::parse(R"({"present": false})"));
  // A fresh endpoint clears the failures set above. One that exists but cannot be activated is
  // reported just like no microphone at all.
  fake.mic = test::FakeEndpoint{};
  fake.mic->activate = kNotImpl;
  EXPECT_EQ(audio.micStatus(), Json::parse(R"({"present": false})"));
}

}  // namespace
}  // namespace vsk
