/*
 * Reads and changes volume, mute and the default output, going through a fresh enumerator inside
 * COM work each time. Volume and mute calls end in withEndpoint, which finds the default device of
 * one direction and hands its volume control to a small lambda; the playback ones get there by way
 * of withEndpointVolume. Switching the output checks the id against a new listing first and then
 * changes the default in a second piece of work.
 */
#include "controls/audio.h"

#include <algorithm>
#include <cmath>

namespace vsk {

namespace {

// CoCreateInstance of the enumerator, as a step of its own.
Result<std::unique_ptr<AudioEnumerator>> enumerator(AudioPort& port) {
  std::unique_ptr<AudioEnumerator> e;
  VSK_TRY_HR("Opening the sound system", port.createEnumerator(e), e);
  return e;
}

// The clamp lets a caller pass a sum that runs over: a level of 95 stepped by 10 arrives as 105
// and is set as 1.0.
Result<void> setVolumeScalar(EndpointVolume& ev, int level) {
  level = std::clamp(level, 0, 100);
  VSK_TRY_HR("Changing the volume", ev.setLevel(static_cast<float>(level) / 100.0f));
  return {};
}

std::string deviceID(AudioDevice& d) {
  return d.id().value_or("");
}

std::string audioDeviceName(AudioDevice& d) {
  return d.friendlyName().value_or(kUnnamedDevice);
}

}  // namespace

std::optional<int> levelOf(float scalar) {
  // NaN has to go first: the clamp would let it through, and converting it to int is undefined.
  if (std::isnan(scalar)) return std::nullopt;
  double level = std::round(static_cast<double>(scalar) * 100.0);
  return static_cast<int>(std::clamp(level, 0.0, 100.0));
}

// Must run on a COM thread, since it opens the device directly. The volume control is released
// when this returns, so the work must not keep the reference.
Result<void> Audio::withEndpoint(AudioFlow flow,
                                 const std::function<Result<void>(EndpointVolume&)>& work) {
  VSK_TRY(e, enumerator(port_));
  std::unique_ptr<AudioDevice> device;
  HResult hr = e->defaultEndpoint(flow, AudioRole::console, device);
  if (failed(hr) || !device) return fail(flow == AudioFlow::capture ? kNoMicrophone : kNoSpeakers);
  std::unique_ptr<EndpointVolume> volume;
  VSK_TRY_HR("Opening the volume control", device->activateVolume(volume), volume);
  return work(*volume);
}

// The work is taken by value and moved into the COM lambda, because after a time-out the worker
// may still run it when the caller's frame is gone.
Result<void> Audio::withEndpointVolume(std::function<Result<void>(EndpointVolume&)> work) {
  return com_.withCOM<void>(
      [this, work = std::move(work)] { return withEndpoint(AudioFlow::render, work); });
}

Result<VolumeReading> Audio::getVolume() {
  // The reading travels inside the work, which may outlive this call.
  auto reading = std::make_shared<VolumeReading>();
  auto r = withEndpointVolume([reading](EndpointVolume& ev) -> Result<void> {
    float scalar = 0;
    HResult hr = ev.getLevel(scalar);
    std::optional<int> level = levelOf(scalar);
    // An empty level also ends here: a NaN reading gives this step's failure sentence even though
    // the call itself succeeded.
    VSK_TRY_HR("Reading the volume", hr, level);
    bool muted = false;
    ignore(ev.getMute(muted), "reading the mute (unreadable: not muted)");
    reading->level = *level;
    reading->muted = muted;
    return {};
  });
  // After a time-out the late worker may still write to the reading, so it is looked at only after
  // success.
  VSK_CHECK(r);
  return *reading;
}

Result<void> Audio::ctlVolumeSet(int level) {
  return withEndpointVolume([level](EndpointVolume& ev) -> Result<void> {
    if (auto r = setVolumeScalar(ev, level); !r) return r;
    ignore(ev.setMute(false), "unmuting (the level is set, which is what was asked)");
    return {};
  });
}

// Reading and setting happen on the same endpoint in one work. With a scalar of 0.30 and a delta
// of -40 the sum is -10, which setVolumeScalar holds to 0.
Result<void> Audio::ctlVolumeStep(int delta) {
  return withEndpointVolume([delta](EndpointVolume& ev) -> Result<void> {
    float scalar = 0;
    ignore(ev.getLevel(scalar), "reading the volume before a step (a failed read counts as 0)");
    if (auto r = setVolumeScalar(ev, levelOf(scalar).value_or(0) + delta); !r) return r;
    ignore(ev.setMute(false), "unmuting (the level is set, which is what was asked)");
    return {};
  });
}

Result<void> Audio::ctlVolumeMute(bool mute) {
  return withEndpointVolume([mute](EndpointVolume& ev) -> Result<void> {
    VSK_TRY_HR("Muting", ev.setMute(mute));
    return {};
  });
}

Result<AudioOutputs> Audio::listOutputs() {
  VSK_TRY(e, enumerator(port_));
  AudioOutputs out;
  {
    std::unique_ptr<AudioDevice> def;
    HResult hr = e->defaultEndpoint(AudioFlow::render, AudioRole::console, def);
    if (!failed(hr) && def) out.defaultID = deviceID(*def);
  }
  std::unique_ptr<AudioDeviceList> list;
  VSK_TRY_HR("Listing sound devices", e->activeEndpoints(AudioFlow::render, list), list);
  uint32_t count = 0;
  ignore(list->count(count), "counting sound devices (unreadable: none)");
  // The limit counts places in Windows' list, not entries kept: a device that fails to open uses
  // up its place.
  for (uint32_t i = 0; i < count && i < kMaxOutputs; ++i) {
    std::unique_ptr<AudioDevice> d;
    HResult hr = list->item(i, d);
    if (failed(hr) || !d) continue;
    out.devices.push_back({deviceID(*d), audioDeviceName(*d)});
  }
  return out;
}

Result<AudioOutputs> Audio::audioOutputs() {
  return com_.withCOM<AudioOutputs>([this] { return listOutputs(); });
}

Result<void> Audio::ctlAudioOutput(const std::string& id) {
  VSK_TRY(outs, audioOutputs());
  if (std::none_of(outs.devices.begin(), outs.devices.end(),
                   [&](const AudioDev& d) { return d.id == id; })) {
    return fail(kDeviceGone);
  }
  return com_.withCOM<void>([this, id]() -> Result<void> {
    std::unique_ptr<PolicyConfig> policy;
    HResult hr = port_.createPolicyConfig(policy);
    if (failed(hr) || !policy) return fail(kNoPolicyConfig);
    // Windows keeps a default for each role, so all three are moved; otherwise programs that ask
    // for another role would stay on the old device.
    for (AudioRole role : {AudioRole::console, AudioRole::multimedia, AudioRole::communications}) {
      VSK_TRY_HR("Changing the sound output", policy->setDefaultEndpoint(id, role));
    }
    return {};
  });
}

// Level and outputs come from separate works, so either can fail without costing the other its
// keys.
Json Audio::volumeStatus() {
  Json status = Json::object();
  if (auto v = getVolume()) {
    status["level"] = v->level;
    status["muted"] = v->muted;
  }
  auto outs = audioOutputs();
  if (!outs) return status;
  Json list = Json::array();
  for (const AudioDev& d : outs->devices) {
    Json item{{"id", d.id}, {"name", d.name}};
    if (!status.contains("output") && !outs->defaultID.empty() && d.id == outs->defaultID)
      status["output"] = item;
    list.push_back(std::move(item));
  }
  status["outputs"] = std::move(list);
  return status;
}

Json Audio::micStatus() {
  auto reading = std::make_shared<VolumeReading>();
  auto r = com_.withCOM<void>([this, reading] {
    return withEndpoint(AudioFlow::capture, [reading](EndpointVolume& ev) -> Result<void> {
      float scalar = 0;
      bool muted = false;
      // A microphone whose readings fail is still there: level 0, not muted.
      ignore(ev.getLevel(scalar), "reading the microphone's level");
      ignore(ev.getMute(muted), "reading the microphone's mute");
      reading->level = levelOf(scalar).value_or(0);
      reading->muted = muted;
      return {};
    });
  });
  // Any failure counts as no microphone, a time-out included.
  if (!r) return Json{{"present", false}};
  return Json{{"present", true}, {"muted", reading->muted}, {"level", reading->level}};
}

Result<void> Audio::ctlMicMute(bool mute) {
  return com_.withCOM<void>([this, mute] {
    return withEndpoint(AudioFlow::capture, [mute](EndpointVolume& ev) -> Result<void> {
      VSK_TRY_HR("Muting the microphone", ev.setMute(mute));
      return {};
    });
  });
}

}  // namespace vsk
