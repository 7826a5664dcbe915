// The Core Audio port of each platform (the real Core Audio under Wine, the
// simulated PC's sound on Linux) held to one contract, in two worlds:
//   AudioWithSound  two outputs, "Speakers" and "Kopfhörer", and a microphone
//                   (under Wine: run_audio_tests.sh's private PulseAudio server
//                   with two null sinks and a null source; on Linux: a profile
//                   with the same),
//   AudioNoSound    no sound device at all (under Wine: no sound server within
//                   reach; on Linux: a profile without "sound").
// The contract holds what both promise: listing, the defaults, reading the
// volume and mute, and what a call that finds nothing hands out. Changing the
// volume, the mute and the default output is left out: Wine answers
// SetMasterVolumeLevelScalar with E_NOTIMPL, keeps no SetMute, and has no
// policy-configuration class (wine-notes.md).
#ifdef _WIN32
#include <windows.h>

#include "os/win/audio.h"
#include "os/win/com.h"
#else
#include "os/sim/audio.h"
#include "os/sim/sim_pc.h"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "os/audio_port.h"

namespace vsk {
namespace {

constexpr HResult kNotFound = static_cast<HResult>(0x80070490);

bool succeeded(HResult hr) {
  return hr >= 0;
}

#ifdef _WIN32
// The world is the sound server that the script started, or none: the port
// needs only the multithreaded apartment.
class World {
 public:
  explicit World(bool) : entered_(succeeded(com_.enterApartment())) {}
  ~World() {
    if (entered_) com_.leaveApartment();
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  bool ready() const { return entered_; }
  AudioPort& port() { return port_; }

 private:
  WinCom com_;
  bool entered_;
  WinAudio port_;
};
#else
class World {
 public:
  explicit World(bool withSound)
      : pc_(SimPc::fromJSON(
            withSound
                ? Json{{"sound",
                        {{"outputs",
                          {{{"id", "{0.0.0.00000000}.{spk}"}, {"name", "Speakers"}},
                           {{"id", "{0.0.0.00000000}.{spk2}"}, {"name", "Kopfh\xc3\xb6rer"}}}},
                         {"default", "{0.0.0.00000000}.{spk2}"},
                         {"level", 0.25},
                         {"muted", true},
                         {"mic", {{"level", 0.5}}}}}}
                : Json::object())) {}
  bool ready() const { return true; }
  AudioPort& port() { return port_; }

 private:
  std::shared_ptr<SimPc> pc_;
  SimAudio port_{pc_};
};
#endif

std::unique_ptr<AudioEnumerator> enumerator(World& world) {
  std::unique_ptr<AudioEnumerator> e;
  HResult hr = world.port().createEnumerator(e);
  EXPECT_TRUE(succeeded(hr) && e) << "CoCreateInstance " << std::hex << hr;
  return e;
}

// The active endpoints of a flow by their identifiers, with their names.
std::map<std::string, std::optional<std::string>> listed(AudioEnumerator& e, AudioFlow flow) {
  std::map<std::string, std::optional<std::string>> out;
  std::unique_ptr<AudioDeviceList> list;
  HResult hr = e.activeEndpoints(flow, list);
  EXPECT_TRUE(succeeded(hr) && list) << "EnumAudioEndpoints " << std::hex << hr;
  if (!list) return out;
  uint32_t n = 0;
  EXPECT_TRUE(succeeded(list->count(n)));
  for (uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<AudioDevice> device;
    EXPECT_TRUE(succeeded(list->item(i, device)) && device) << "item " << i;
    if (!device) continue;
    auto id = device->id();
    EXPECT_TRUE(id && !id->empty()) << "item " << i;
    if (id) {
      EXPECT_TRUE(out.emplace(*id, device->friendlyName()).second) << "twice: " << *id;
    }
  }
  // Past the end: a failure, and no object, even into a pointer that held one.
  std::unique_ptr<AudioDevice> past;
  if (n > 0) {
    EXPECT_TRUE(succeeded(list->item(0, past)) && past);
  }
  EXPECT_FALSE(succeeded(list->item(n, past))) << "item " << n << " of " << n;
  EXPECT_EQ(past, nullptr) << "item " << n << " of " << n;
  return out;
}

// Activates the device's volume and reads it as the status does.
void readsVolume(AudioDevice& device, const char* what) {
  std::unique_ptr<EndpointVolume> volume;
  ASSERT_TRUE(succeeded(device.activateVolume(volume)) && volume) << what;
  float level = -1;
  bool muted = false;
  EXPECT_TRUE(succeeded(volume->getLevel(level))) << what;
  EXPECT_GE(level, 0.0f) << what;
  EXPECT_LE(level, 1.0f) << what;
  EXPECT_TRUE(succeeded(volume->getMute(muted))) << what;
}

TEST(AudioWithSoundPortContract, OutputsDefaultsAndTheirVolumes) {
  World world(true);
  ASSERT_TRUE(world.ready());
  auto e = enumerator(world);
  ASSERT_TRUE(e);

  auto outputs = listed(*e, AudioFlow::render);
  std::set<std::string> names;
  for (const auto& [id, name] : outputs) {
    EXPECT_TRUE(name.has_value()) << id;
    if (name) names.insert(*name);
  }
  // Wine adds an endpoint of its own for the server's default sink.
  std::string all;
  for (const auto& name : names) all += "\"" + name + "\" ";
  EXPECT_TRUE(names.contains("Speakers")) << all;
  EXPECT_TRUE(names.contains("Kopfh\xc3\xb6rer")) << all;

  for (AudioRole role : {AudioRole::console, AudioRole::multimedia, AudioRole::communications}) {
    std::unique_ptr<AudioDevice> device;
    ASSERT_TRUE(succeeded(e->defaultEndpoint(AudioFlow::render, role, device)) && device)
        << "role " << static_cast<int>(role);
    auto id = device->id();
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(outputs.contains(*id)) << *id << " is not listed";
    EXPECT_EQ(device->friendlyName(), outputs[*id]);
    readsVolume(*device, "the default output");
  }

  std::unique_ptr<AudioDevice> mic;
  ASSERT_TRUE(succeeded(e->defaultEndpoint(AudioFlow::capture, AudioRole::communications, mic)) &&
              mic);
  auto micId = mic->id();
  ASSERT_TRUE(micId.has_value());
  EXPECT_TRUE(listed(*e, AudioFlow::capture).contains(*micId)) << *micId << " is not listed";
  readsVolume(*mic, "the microphone");
}

TEST(AudioNoSoundPortContract, NothingIsFoundAndNothingHandedOut) {
  World world(false);
  ASSERT_TRUE(world.ready());
  auto e = enumerator(world);
  ASSERT_TRUE(e);
  for (AudioFlow flow : {AudioFlow::render, AudioFlow::capture}) {
    EXPECT_TRUE(listed(*e, flow).empty()) << "flow " << static_cast<int>(flow);
    std::unique_ptr<AudioDevice> device;
    EXPECT_EQ(e->defaultEndpoint(flow, AudioRole::console, device), kNotFound)
        << "flow " << static_cast<int>(flow);
    EXPECT_EQ(device, nullptr);
  }
}

}  // namespace
}  // namespace vsk
