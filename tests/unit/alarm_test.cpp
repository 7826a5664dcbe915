// Find my PC: the alarm sound's bytes, and the run of an alarm — volume up,
// notification, sound, and the volume and mute put back when it ends.
#include "controls/alarm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "os/sim/audio.h"
#include "unit/fake_audio.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using test::FakeAudio;
using Strings = std::vector<std::string>;

// Reads 16-bit sample i, low byte first, after the 44-byte header. The bytes go through uint8_t
// because a negative char would fill the upper bits when combined: 0x90 and 0x65 must give 0x6590,
// which is 26000.
int16_t sampleAt(const std::string& w, size_t i) {
  auto lo = static_cast<uint8_t>(w[44 + 2 * i]), hi = static_cast<uint8_t>(w[45 + 2 * i]);
  return static_cast<int16_t>(lo | hi << 8);
}

TEST(MakeAlarm, HeaderBytes) {
  const std::string w = makeAlarm();
  // The header's 44 bytes plus 22050 samples of 2 bytes; the size field at the front leaves out
  // its own first 8 bytes, hence 44136.
  ASSERT_EQ(w.size(), 44144u);
  const unsigned char header[44] = {
      'R',  'I',  'F',  'F',  0x68, 0xAC, 0x00, 0x00,  // 44136
      'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',  16,   0,    0,    0,
      1,    0,    1,    0,    0x22, 0x56, 0x00, 0x00,  // 22050 samples a second
      0x44, 0xAC, 0x00, 0x00,                          // 44100 bytes a second
      2,    0,    16,   0,    'd',  'a',  't',  'a',  0x44, 0xAC, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(w.data(), header, 44), 0);
  EXPECT_EQ(makeAlarm(), w);  // the same bytes every time
}

TEST(MakeAlarm, TwoTonesEachFollowedBySilence) {
  const std::string w = makeAlarm();
  // The angle is counted from the start of the wave, not of the tone, and the cast cuts the
  // fraction off toward zero, so the samples can be compared exactly.
  auto tone = [](size_t i, double f) {
    return static_cast<int16_t>(std::sin(2 * std::numbers::pi * f * i / 22050) * 26000);
  };
  int peak = 0;
  for (size_t i = 0; i < 22050; ++i) {
    int16_t s = sampleAt(w, i);
    peak = std::max(peak, std::abs(static_cast<int>(s)));
    // Each half second has 9525 samples of sound and 1500 of silence: 0 to 9524 sound, 9525 to
    // 11024 silent, and the same again from 11025.
    const bool silent = (i >= 9525 && i <= 11024) || i >= 20550;
    if (silent) {
      ASSERT_EQ(s, 0) << i;
    } else {
      // The phase runs on: the second tone is not restarted at its first sample.
      ASSERT_EQ(s, tone(i, i <= 11025 ? 880 : 1320)) << i;
    }
  }
  EXPECT_GT(peak, 25900);
  EXPECT_LE(peak, 26000);
}

// Plays into the shared journal, so that the order of everything shows.
class FakeSound final : public SoundPort {
 public:
  explicit FakeSound(FakeAudio& journal) : journal_(journal) {}
  bool works = true;
  size_t bytes = 0;
  bool playLoop(const std::string& wave) override {
    journal_.note(works ? "play" : "play refused");
    bytes = wave.size();
    return works;
  }
  void stop() override { journal_.note("stop"); }

 private:
  FakeAudio& journal_;
};

// Joins title and text into one journal line, in the form that kNotice below has to match.
class NoticesInJournal final : public Notices {
 public:
  explicit NoticesInJournal(FakeAudio& journal) : journal_(journal) {}
  void notify(const std::string& title, const std::string& text) override {
    journal_.note("notify " + title + " / " + text);
  }
  void trayUpdate() override {}

 private:
  FakeAudio& journal_;
};

// The alarm hands over its ending as a function, which the fixture keeps instead of running, so a
// test can look at an alarm that is still playing. The alarm refers to the members above it, so it
// has to stay declared last.
class AlarmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.makeOutputs(1);
    fake.speakers.level = 0.3f;
  }
  // The ending runs when the test says so.
  void end() {
    ASSERT_TRUE(ending);
    // The stored function is moved out and cleared before it runs, so an ending stored during the
    // run would not be wiped afterwards.
    auto task = std::move(ending);
    ending = nullptr;
    task();
  }

  FakeAudio fake;
  SimCom com;  // no apartment on Linux
  SystemClock comClock;
  ComWorkers workers{com, comClock};
  Audio audio{fake, workers};
  FakeSound sound{fake};
  NoticesInJournal notices{fake};
  test::FakeClock clock;
  std::function<void()> ending;
  Alarm alarm{{audio, sound, notices, clock, [this](std::function<void()> t) { ending = t; },
               "hollisfen.com"}};
};

const char kNotice[] =
    "notify Someone is looking for this PC / Find my PC was started from hollisfen.com.";

TEST_F(AlarmTest, PlaysThenPutsTheVolumeBack) {
  ASSERT_TRUE(alarm.ctlFind(5));
  EXPECT_TRUE(alarm.running());
  EXPECT_EQ(sound.bytes, kAlarmBytes);
  // The volume goes up before the sound starts, so the first loop is already loud.
  EXPECT_EQ(fake.journal(), (Strings{"level 1.00", "mute 0", kNotice, "play"}));
  end();
  EXPECT_EQ(clock.slept(), std::vector<std::chrono::nanoseconds>{std::chrono::seconds(5)});
  EXPECT_EQ(fake.journal(),
            (Strings{"level 1.00", "mute 0", kNotice, "play", "stop", "level 0.30", "mute 0"}));
  EXPECT_FALSE(alarm.running());
}

TEST_F(AlarmTest, AMutedPcIsMutedAgainAtItsOldLevel) {
  fake.speakers.level = 0.55f;
  fake.speakers.muted = true;
  ASSERT_TRUE(alarm.ctlFind(15));
  end();
  EXPECT_TRUE(fake.speakers.muted);
  EXPECT_FLOAT_EQ(fake.speakers.level, 0.55f);
  auto j = fake.journal();
  // Putting a level back also writes mute 0, so the old mute has to be written after it; the other
  // way round the PC would end up unmuted.
  EXPECT_EQ(Strings(j.end() - 3, j.end()), (Strings{"level 0.55", "mute 0", "mute 1"}));
}

TEST_F(AlarmTest, AnUnreadableVolumeIsLeftUp) {
  // Reading the level fails but setting it still works, so there is no old value to return to and
  // the ending writes none.
  fake.speakers.getLevel = test::kAccessDenied;
  ASSERT_TRUE(alarm.ctlFind(5));
  end();
  EXPECT_EQ(fake.journal(), (Strings{"level 1.00", "mute 0", kNotice, "play", "stop"}));
  EXPECT_FLOAT_EQ(fake.speakers.level, 1.0f);
}

TEST_F(AlarmTest, ASecondFindWhilePlayingChangesNothing) {
  ASSERT_TRUE(alarm.ctlFind(30));
  auto before = fake.journal();
  ASSERT_TRUE(alarm.ctlFind(5));
  EXPECT_EQ(fake.journal(), before);
  end();
  // The second request reports success, yet the first one's 30 seconds stand and are not replaced
  // by 5.
  EXPECT_EQ(clock.slept(), std::vector<std::chrono::nanoseconds>{std::chrono::seconds(30)});
  ASSERT_TRUE(alarm.ctlFind(5));  // idle again: a new alarm starts
  EXPECT_EQ(fake.journal().back(), "play");
  end();
}

TEST_F(AlarmTest, ASoundThatCannotStartPutsTheVolumeBack) {
  sound.works = false;
  auto r = alarm.ctlFind(5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "could not play a sound on this PC");
  EXPECT_FALSE(alarm.running());
  // The volume is put back within ctlFind itself, since no ending is handed over when the sound
  // does not start.
  EXPECT_FALSE(ending);
  EXPECT_EQ(fake.journal(),
            (Strings{"level 1.00", "mute 0", kNotice, "play refused", "level 0.30", "mute 0"}));
}

TEST_F(AlarmTest, WithoutSpeakersOnlyTheNotificationShows) {
  fake.makeOutputs(0);
  // FakeSound does not look at the outputs, so the refusal has to be set here as well. With no
  // output there is no level to raise or restore.
  sound.works = false;
  auto r = alarm.ctlFind(5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "could not play a sound on this PC");
  EXPECT_EQ(fake.journal(), (Strings{kNotice, "play refused"}));
  EXPECT_FALSE(alarm.running());
}

}  // namespace
}  // namespace vsk
