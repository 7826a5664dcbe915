// The simulated PC's sound, through the same sound logic as on Windows: the
// shipped profiles, a PC without any sound device, and the recording player.
#include "os/sim/audio.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "controls/audio.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

std::string profilePath(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "sim" / (name + ".json"))
      .string();
}

TEST(SimAudioTest, ProfilesAndAPcWithoutSound) {
  struct Case {
    std::shared_ptr<SimPc> pc;
    size_t outputs;
    bool mic;
    const char* setError;  // nullptr: a level can be set
  } cases[] = {
      {SimPc::load(profilePath("laptop")), 2, true, nullptr},
      {SimPc::load(profilePath("desktop")), 1, false, nullptr},
      {SimPc::fromJSON(Json::object()), 0, false, "no speakers or headphones found"},
  };
  SimCom com;
  SystemClock clock;
  ComWorkers workers{com, clock};
  for (const Case& c : cases) {
    ASSERT_TRUE(c.pc);
    SimAudio port{c.pc};
    Audio audio{port, workers};
    Json v = audio.volumeStatus();
    EXPECT_EQ(v["outputs"].size(), c.outputs);
    EXPECT_EQ(v.contains("output"), c.outputs > 0);
    EXPECT_EQ(audio.micStatus()["present"], c.mic);
    auto set = audio.ctlVolumeSet(35);
    if (c.setError) {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error().text, c.setError);
      EXPECT_EQ(v, (Json{{"outputs", Json::array()}}));
    } else {
      ASSERT_TRUE(set) << set.error().text;
      EXPECT_EQ(audio.volumeStatus()["level"], 35);
      EXPECT_EQ(c.pc->events("volume").back(),
                (Json{{"kind", "volume"}, {"level", 0.35f}, {"muted", false}}));
    }
  }
}

TEST(SimAudioTest, ThePlayerRecordsWhatPlayedForHowLong) {
  auto pc = SimPc::fromJSON(Json::object());
  test::FakeClock clock;
  SimSound sound{pc, clock};
  ASSERT_TRUE(sound.playLoop(std::string(100, 'x')));
  clock.advance(std::chrono::milliseconds(1500));
  sound.stop();
  sound.stop();  // nothing plays any more: nothing more to record
  EXPECT_EQ(pc->events("sound"),
            (std::vector<Json>{{{"kind", "sound"}, {"bytes", 100}, {"ms", 1500}}}));

  pc->change("sound", [](Json& s) { s["player"] = false; });
  EXPECT_FALSE(sound.playLoop("x"));
}

}  // namespace
}  // namespace vsk
