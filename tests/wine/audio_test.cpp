// The sound controls over the real Core Audio objects and PlaySoundW (under Wine
// here). run_audio_tests.sh runs the AudioWithSound tests against a private
// PulseAudio server with two null sinks, named "Speakers" and "Kopfhörer", and a
// null source; and the AudioNoSound tests with no sound server within reach.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "controls/alarm.h"
#include "controls/audio.h"
#include "os/win/audio.h"
#include "os/win/com.h"
#include "os/win/policy_config.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

// Wine's answer to SetMasterVolumeLevelScalar: E_NOTIMPL.
constexpr char kVolumeNotImplemented[] = "Changing the volume failed (0x80004001)";

class AudioTest : public ::testing::Test {
 protected:
  // "" when the operation succeeded.
  static std::string errorOf(const Result<void>& r) { return r ? "" : r.error().text; }

  // The outputs as a sorted list: Wine lists its endpoints in no fixed order.
  static std::vector<Json> sorted(Json outputs) {
    std::vector<Json> list(outputs.begin(), outputs.end());
    std::sort(list.begin(), list.end());
    return list;
  }

  // The ending of the alarm runs inline within ctlFind, after a wait of zero.
  Result<void> findMyPc(SoundPort& sound, test::RecordedNotices& notices) {
    Alarm alarm(AlarmDeps{audio, sound, notices, clock, test::inlineTasks(), "hollisfen.com"});
    auto r = alarm.ctlFind(0);
    EXPECT_FALSE(alarm.running());
    EXPECT_EQ(notices.shown(),
              (std::vector<test::Notice>{{"Someone is looking for this PC",
                                          "Find my PC was started from hollisfen.com."}}));
    return r;
  }

  WinCom com;
  WinAudio port;
  SystemClock clock;
  ComWorkers workers{com, clock};
  Audio audio{port, workers};
};

class AudioWithSound : public AudioTest {};
class AudioNoSound : public AudioTest {};

struct CommandCase {
  std::string name;
  std::function<Result<void>(Audio&)> run;
  std::string error;  // "" for success
};

TEST_F(AudioWithSound, OutputsAreTheServersSinksWithTheirNames) {
  auto outs = audio.audioOutputs();
  ASSERT_TRUE(outs) << outs.error().text;
  std::multiset<std::string> names;
  std::set<std::string> ids;
  for (const AudioDev& d : outs->devices) {
    names.insert(d.name);
    ids.insert(d.id);
    EXPECT_FALSE(d.id.empty()) << d.name;
  }
  // Wine adds an endpoint of its own, "PulseAudio", for the server's default sink.
  EXPECT_EQ(names, (std::multiset<std::string>{"Kopfhörer", "PulseAudio", "Speakers"}));
  EXPECT_EQ(ids.size(), outs->devices.size());
  EXPECT_TRUE(ids.contains(outs->defaultID)) << outs->defaultID;
}

TEST_F(AudioWithSound, StatusReadsLevelMuteOutputsAndMicrophone) {
  auto outs = audio.audioOutputs();
  ASSERT_TRUE(outs) << outs.error().text;
  Json listed = Json::array();
  Json byDefault;
  for (const AudioDev& d : outs->devices) {
    listed.push_back({{"id", d.id}, {"name", d.name}});
    if (d.id == outs->defaultID) byDefault = listed.back();
  }

  Json status = audio.volumeStatus();
  // Wine's endpoint volumes always read full and unmuted.
  EXPECT_EQ(status.value("level", -1), 100) << status.dump();
  EXPECT_EQ(status.value("muted", true), false) << status.dump();
  ASSERT_TRUE(status.contains("outputs")) << status.dump();
  EXPECT_EQ(sorted(status["outputs"]), sorted(listed));
  EXPECT_EQ(status.value("output", Json()), byDefault);

  EXPECT_EQ(audio.micStatus(), (Json{{"present", true}, {"muted", false}, {"level", 100}}));
}

TEST_F(AudioWithSound, CommandsGiveWhatWineAllows) {
  auto outs = audio.audioOutputs();
  ASSERT_TRUE(outs && !outs->devices.empty());
  const std::string listed = outs->devices.front().id;
  const CommandCase cases[] = {
      {"volume set", [](Audio& a) { return a.ctlVolumeSet(50); }, kVolumeNotImplemented},
      {"volume step", [](Audio& a) { return a.ctlVolumeStep(-10); }, kVolumeNotImplemented},
      // Wine accepts a mute, though the next endpoint object reads unmuted again.
      {"volume mute", [](Audio& a) { return a.ctlVolumeMute(true); }, ""},
      {"microphone mute", [](Audio& a) { return a.ctlMicMute(true); }, ""},
      // The policy-configuration class is not registered under Wine.
      {"listed output", [&](Audio& a) { return a.ctlAudioOutput(listed); }, kNoPolicyConfig},
      {"unknown output",
       [](Audio& a) {
         return a.ctlAudioOutput("{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}");
       },
       kDeviceGone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(c.run(audio)), c.error) << c.name;
  }
}

TEST_F(AudioWithSound, FindMyPcPlaysTheAlarmFromMemory) {
  WinSound sound;
  const std::string wave = makeAlarm();
  EXPECT_TRUE(sound.playLoop(wave));
  sound.stop();

  // The whole alarm: the raise to full fails under Wine and does not stop it.
  test::RecordedNotices notices;
  EXPECT_EQ(errorOf(findMyPc(sound, notices)), "");
}

TEST_F(AudioNoSound, EveryCommandFindsNoDevice) {
  const CommandCase cases[] = {
      {"volume set", [](Audio& a) { return a.ctlVolumeSet(50); }, kNoSpeakers},
      {"volume step", [](Audio& a) { return a.ctlVolumeStep(5); }, kNoSpeakers},
      {"volume mute", [](Audio& a) { return a.ctlVolumeMute(true); }, kNoSpeakers},
      {"volume read",
       [](Audio& a) -> Result<void> {
         if (auto v = a.getVolume(); !v) return fail(v.error());
         return {};
       },
       kNoSpeakers},
      {"microphone mute", [](Audio& a) { return a.ctlMicMute(true); }, kNoMicrophone},
      {"output", [](Audio& a) { return a.ctlAudioOutput("{0.0.0.00000000}.{X}"); }, kDeviceGone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(c.run(audio)), c.error) << c.name;
  }
}

TEST_F(AudioNoSound, StatusShowsNothingToControl) {
  auto outs = audio.audioOutputs();
  ASSERT_TRUE(outs) << outs.error().text;
  EXPECT_TRUE(outs->devices.empty());
  EXPECT_EQ(outs->defaultID, "");
  EXPECT_EQ(audio.volumeStatus(), (Json{{"outputs", Json::array()}}));
  EXPECT_EQ(audio.micStatus(), (Json{{"present", false}}));
}

TEST_F(AudioNoSound, FindMyPcNeitherCrashesNorHangs) {
  // PlaySoundW may answer before it looks for a device: either outcome is fine.
  WinSound sound;
  test::RecordedNotices notices;
  std::string error = errorOf(findMyPc(sound, notices));
  EXPECT_TRUE(error.empty() || error == kCannotPlay) << error;
}

// Windows' own class is the only one there is, and Wine lacks it; a stand-in
// shows that the declaration puts SetDefaultEndpoint where Windows has it.
class StandInPolicy final : public win::IPolicyConfig {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused4() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused5() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused6() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused8() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused9() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused10() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused11() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Unused12() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(PCWSTR id, ERole role) override {
    device = id;
    roles.push_back(role);
    return S_OK;
  }

  std::wstring device;
  std::vector<ERole> roles;
};

TEST_F(AudioNoSound, PolicyConfigSetDefaultEndpointIsSlot13) {
  StandInPolicy policy;
  win::IPolicyConfig* object = &policy;
  // Called the way Windows' callers do: through the table, by position.
  using Slot = HRESULT(STDMETHODCALLTYPE*)(win::IPolicyConfig*, PCWSTR, ERole);
  void** table = *reinterpret_cast<void***>(object);
  auto setDefault = reinterpret_cast<Slot>(table[13]);
  EXPECT_EQ(setDefault(object, L"{0.0.0.00000000}.{A}", eCommunications), S_OK);
  EXPECT_EQ(policy.device, L"{0.0.0.00000000}.{A}");
  EXPECT_EQ(policy.roles, std::vector<ERole>{eCommunications});
}

}  // namespace
}  // namespace vsk
