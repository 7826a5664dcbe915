// The Core Audio calls that the sound controls make, one method per call, in
// plain types, and the sound player of the find-my-PC alarm.
//
// Every call gives back the HRESULT that Windows gave. An object handed out
// through an out-parameter is null whenever Windows gave none, whatever the
// HRESULT: the controls test both. Objects release their Windows object when
// destroyed; none of them may outlive the COM work that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "os/com_port.h"

namespace vsk {

enum class AudioFlow { render = 0, capture = 1 };  // playback, microphone
enum class AudioRole { console = 0, multimedia = 1, communications = 2 };

// IAudioEndpointVolume of one device.
class EndpointVolume {
 public:
  virtual ~EndpointVolume() = default;
  // GetMasterVolumeLevelScalar (slot 9); the scalar is left alone on failure.
  [[nodiscard]] virtual HResult getLevel(float& scalar) = 0;
  // SetMasterVolumeLevelScalar (slot 7), no event context.
  [[nodiscard]] virtual HResult setLevel(float scalar) = 0;
  // GetMute (slot 15): any non-zero BOOL is true; left alone on failure.
  [[nodiscard]] virtual HResult getMute(bool& muted) = 0;
  // SetMute (slot 14), no event context.
  [[nodiscard]] virtual HResult setMute(bool mute) = 0;
};

// IMMDevice.
class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Activate(IAudioEndpointVolume, CLSCTX_ALL).
  [[nodiscard]] virtual HResult activateVolume(std::unique_ptr<EndpointVolume>& out) = 0;
  // GetId: the identifier, or nullopt when the call failed or gave no text.
  [[nodiscard]] virtual std::optional<std::string> id() = 0;
  // OpenPropertyStore(STGM_READ) and GetValue(PKEY_Device_FriendlyName): the
  // text when the value is a non-null VT_LPWSTR, else nullopt.
  [[nodiscard]] virtual std::optional<std::string> friendlyName() = 0;
};

// IMMDeviceCollection.
class AudioDeviceList {
 public:
  virtual ~AudioDeviceList() = default;
  // GetCount; the count is left alone on failure.
  [[nodiscard]] virtual HResult count(uint32_t& n) = 0;
  // Item(index).
  [[nodiscard]] virtual HResult item(uint32_t index, std::unique_ptr<AudioDevice>& out) = 0;
};

// IMMDeviceEnumerator.
class AudioEnumerator {
 public:
  virtual ~AudioEnumerator() = default;
  // GetDefaultAudioEndpoint(flow, role).
  [[nodiscard]] virtual HResult defaultEndpoint(AudioFlow flow, AudioRole role,
                                                std::unique_ptr<AudioDevice>& out) = 0;
  // EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE).
  [[nodiscard]] virtual HResult activeEndpoints(AudioFlow flow,
                                                std::unique_ptr<AudioDeviceList>& out) = 0;
};

// The policy configuration object that chooses the default endpoint.
class PolicyConfig {
 public:
  virtual ~PolicyConfig() = default;
  // SetDefaultEndpoint (slot 13).
  [[nodiscard]] virtual HResult setDefaultEndpoint(const std::string& id, AudioRole role) = 0;
};

class AudioPort {
 public:
  virtual ~AudioPort() = default;
  // CoCreateInstance of the device enumerator, CLSCTX_ALL.
  [[nodiscard]] virtual HResult createEnumerator(std::unique_ptr<AudioEnumerator>& out) = 0;
  // CoCreateInstance of the policy configuration, CLSCTX_ALL.
  [[nodiscard]] virtual HResult createPolicyConfig(std::unique_ptr<PolicyConfig>& out) = 0;
};

// PlaySoundW from memory.
class SoundPort {
 public:
  virtual ~SoundPort() = default;
  // Starts the WAVE file looping, without waiting (SND_ASYNC | SND_MEMORY |
  // SND_LOOP). The bytes must stay where they are until stop(): Windows reads
  // them while it plays. False when the sound cannot be started.
  [[nodiscard]] virtual bool playLoop(const std::string& wave) = 0;
  // Stops whatever this program plays (PlaySoundW(NULL, NULL, 0)).
  virtual void stop() = 0;
};

}  // namespace vsk
