// A scripted sound system behind the audio port: its devices, the default
// playback device and microphone, the HRESULT each call gives, and a journal of
// the changes made. It also counts its live objects, so that a test sees that
// nothing outlives the operation that made it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controls/com.h"
#include "os/audio_port.h"

namespace vsk::test {

// Hands out a chain of port objects that read their answers from one scripted FakeAudio. FakeAudio
// makes the enumerator and the policy object, the enumerator makes devices and lists, and a device
// makes its volume control. Each of them keeps a reference to that FakeAudio, so it must outlive
// them. Results are looked up at the moment of the call, so a test can change a field between two
// calls. A setter given a failing code returns it before touching state or journal.
inline constexpr HResult hr(uint32_t v) {
  return static_cast<HResult>(v);
}
inline constexpr HResult kAccessDenied = hr(0x80070005);
inline constexpr HResult kNotFound = hr(0x80070490);
inline constexpr HResult kNotImpl = hr(0x80004001);

struct FakeEndpoint {
  float level = 0.5f;
  bool muted = false;
  // A successful result combined with activateGivesNull leaves the caller's pointer unset although
  // the call reports success.
  HResult activate = kOk;
  bool activateGivesNull = false;
  HResult getLevel = kOk, setLevel = kOk, getMute = kOk, setMute = kOk;
};

struct FakeOutput {
  std::optional<std::string> id;
  std::optional<std::string> name;
  // A failing code makes just this entry unreadable; the count still includes it.
  HResult item = kOk;  // what Item gives for it
};

class FakeAudio final : public AudioPort {
 public:
  HResult enumerator = kOk;
  bool enumeratorGivesNull = false;
  std::vector<FakeOutput> outputs;
  std::optional<size_t> defaultOutput;  // index into outputs
  HResult list = kOk;
  bool listGivesNull = false;
  // Belongs to whichever output is the default, so changing defaultOutput keeps the same level and
  // mute state.
  FakeEndpoint speakers;
  // Left empty, there is no microphone, and asking for the default capture device gives kNotFound.
  std::optional<FakeEndpoint> mic;
  HResult policy = kOk;
  bool policyGivesNull = false;
  // A role found here gets its code back and no journal line; a role that is absent succeeds.
  std::map<AudioRole, HResult> roleFails;

  // What was changed, in order: "level 0.37", "mute 1", "mic-mute 0", "default <id> 2".
  std::vector<std::string> journal() {
    // Returns a copy made under the lock, so a test can read it while another thread is still
    // adding lines.
    std::lock_guard lock(mu);
    return journal_;
  }
  int live() const { return live_; }

  // Makes n outputs "id0".."id<n-1>" named "Out 0".., the first the default.
  void makeOutputs(size_t n) {
    outputs.clear();
    for (size_t i = 0; i < n; ++i) {
      outputs.push_back({"id" + std::to_string(i), "Out " + std::to_string(i)});
    }
    // With n = 0 the default must be empty, since index 0 would make defaultEndpoint's at() throw.
    defaultOutput = n ? std::optional<size_t>(0) : std::nullopt;
  }

  HResult createEnumerator(std::unique_ptr<AudioEnumerator>& out) override;
  HResult createPolicyConfig(std::unique_ptr<PolicyConfig>& out) override;

  void note(std::string line) {
    std::lock_guard lock(mu);
    journal_.push_back(std::move(line));
  }

  std::mutex mu;
  std::atomic<int> live_{0};

 private:
  std::vector<std::string> journal_;
};

// Counts itself among the port's live objects.
struct Live {
  // Counting in the constructor and destructor ties the number to object lifetime: live() is back
  // at 0 once every handed-out object is destroyed.
  explicit Live(FakeAudio& a) : audio(a) { ++audio.live_; }
  ~Live() { --audio.live_; }
  FakeAudio& audio;
};

class FakeVolume final : public EndpointVolume, Live {
 public:
  FakeVolume(FakeAudio& a, FakeEndpoint& e, std::string prefix)
      : Live(a), e_(e), prefix_(std::move(prefix)) {}
  HResult getLevel(float& scalar) override {
    // On failure the caller's variable stays as it was, so a test can notice code that uses it
    // without checking the result.
    if (!failed(e_.getLevel)) scalar = e_.level;
    return e_.getLevel;
  }
  HResult setLevel(float scalar) override {
    if (failed(e_.setLevel)) return e_.setLevel;
    e_.level = scalar;
    char text[32];
    // Only the journal text is rounded: setting 0.374 records "level 0.37" while the endpoint
    // keeps 0.374.
    std::snprintf(text, sizeof text, "%.2f", scalar);
    audio.note(prefix_ + "level " + text);
    return kOk;
  }
  HResult getMute(bool& muted) override {
    if (!failed(e_.getMute)) muted = e_.muted;
    return e_.getMute;
  }
  HResult setMute(bool mute) override {
    if (failed(e_.setMute)) return e_.setMute;
    e_.muted = mute;
    audio.note(prefix_ + "mute " + (mute ? "1" : "0"));
    return kOk;
  }

 private:
  FakeEndpoint& e_;
  std::string prefix_;
};

class FakeDevice final : public AudioDevice, Live {
 public:
  FakeDevice(FakeAudio& a, FakeOutput info, FakeEndpoint* endpoint, std::string prefix)
      : Live(a), info_(std::move(info)), endpoint_(endpoint), prefix_(std::move(prefix)) {}
  HResult activateVolume(std::unique_ptr<EndpointVolume>& out) override {
    // Devices taken from a list have no endpoint; only those from defaultEndpoint can give a
    // volume control.
    if (!endpoint_) return kNotImpl;
    if (!failed(endpoint_->activate) && !endpoint_->activateGivesNull) {
      out = std::make_unique<FakeVolume>(audio, *endpoint_, prefix_);
    }
    return endpoint_->activate;
  }
  std::optional<std::string> id() override { return info_.id; }
  std::optional<std::string> friendlyName() override { return info_.name; }

 private:
  FakeOutput info_;
  FakeEndpoint* endpoint_;
  std::string prefix_;
};

class FakeList final : public AudioDeviceList, Live {
 public:
  explicit FakeList(FakeAudio& a) : Live(a) {}
  HResult count(uint32_t& n) override {
    n = static_cast<uint32_t>(audio.outputs.size());
    return kOk;
  }
  HResult item(uint32_t i, std::unique_ptr<AudioDevice>& out) override {
    // An index past the end throws std::out_of_range instead of returning a code, which exposes a
    // caller that ignores count.
    const FakeOutput& o = audio.outputs.at(i);
    if (!failed(o.item)) out = std::make_unique<FakeDevice>(audio, o, nullptr, "");
    return o.item;
  }
};

class FakeEnumerator final : public AudioEnumerator, Live {
 public:
  explicit FakeEnumerator(FakeAudio& a) : Live(a) {}
  HResult defaultEndpoint(AudioFlow flow, AudioRole role,
                          std::unique_ptr<AudioDevice>& out) override {
    // A wrong role marks the test as failed but does not stop the call, which still gives its
    // normal answer.
    EXPECT_EQ(role, AudioRole::console);
    if (flow == AudioFlow::capture) {
      if (!audio.mic) return kNotFound;
      // The device points into audio.mic, so the microphone must not be reset while the device or
      // its volume is in use. The prefix turns its journal lines into "mic-level 0.37" or
      // "mic-mute 1".
      out =
          std::make_unique<FakeDevice>(audio, FakeOutput{"mic", "Microphone"}, &*audio.mic, "mic-");
      return kOk;
    }
    if (!audio.defaultOutput) return kNotFound;
    out = std::make_unique<FakeDevice>(audio, audio.outputs.at(*audio.defaultOutput),
                                       &audio.speakers, "");
    return kOk;
  }
  HResult activeEndpoints(AudioFlow flow, std::unique_ptr<AudioDeviceList>& out) override {
    EXPECT_EQ(flow, AudioFlow::render);
    if (!failed(audio.list) && !audio.listGivesNull) out = std::make_unique<FakeList>(audio);
    return audio.list;
  }
};

class FakePolicy final : public PolicyConfig, Live {
 public:
  explicit FakePolicy(FakeAudio& a) : Live(a) {}
  HResult setDefaultEndpoint(const std::string& id, AudioRole role) override {
    auto it = audio.roleFails.find(role);
    if (it != audio.roleFails.end()) return it->second;
    // Only the request is recorded; defaultOutput stays the same, so a later defaultEndpoint still
    // gives the old device.
    audio.note("default " + id + " " + std::to_string(static_cast<int>(role)));
    return kOk;
  }
};

// Defined down here because make_unique needs the complete FakeEnumerator, which itself uses
// FakeAudio's members.
inline HResult FakeAudio::createEnumerator(std::unique_ptr<AudioEnumerator>& out) {
  if (!failed(enumerator) && !enumeratorGivesNull) out = std::make_unique<FakeEnumerator>(*this);
  return enumerator;
}

inline HResult FakeAudio::createPolicyConfig(std::unique_ptr<PolicyConfig>& out) {
  if (!failed(policy) && !policyGivesNull) out = std::make_unique<FakePolicy>(*this);
  return policy;
}

}  // namespace vsk::test
