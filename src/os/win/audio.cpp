// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>
#include <propsys.h>
#include <wrl/client.h>

#include "os/win/audio.h"
#include "os/win/bind.h"
#include "os/win/hand_out.h"
#include "os/win/handles.h"
#include "os/win/policy_config.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

using Microsoft::WRL::ComPtr;
using win::handOut;

constexpr CLSID kEnumeratorClass = {
    0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
// PKEY_Device_FriendlyName.
constexpr PROPERTYKEY kFriendlyName = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// Any value other than capture counts as playback.
EDataFlow dataFlow(AudioFlow flow) {
  return flow == AudioFlow::capture ? eCapture : eRender;
}

// Console, and any value outside the enum, ends at eConsole after the switch.
ERole endpointRole(AudioRole role) {
  switch (role) {
    case AudioRole::multimedia:
      return eMultimedia;
    case AudioRole::communications:
      return eCommunications;
    case AudioRole::console:
      break;
  }
  return eConsole;
}

// One endpoint's master volume and mute. The getters write to the caller's variable only when the
// call succeeded, so after a failure it still holds what it held before.
class WinEndpointVolume final : public EndpointVolume {
 public:
  explicit WinEndpointVolume(ComPtr<IAudioEndpointVolume> volume) : volume_(std::move(volume)) {}

  HResult getLevel(float& scalar) override {
    float value = 0;
    HRESULT hr = volume_->GetMasterVolumeLevelScalar(&value);
    if (SUCCEEDED(hr)) scalar = value;
    return hr;
  }
  HResult setLevel(float scalar) override {
    // The scalar runs from 0.0 to 1.0, and Windows refuses a value outside that range. The null
    // event context means that listeners for volume changes get no GUID to recognise this change
    // by.
    return volume_->SetMasterVolumeLevelScalar(scalar, nullptr);
  }
  HResult getMute(bool& muted) override {
    BOOL value = FALSE;
    HRESULT hr = volume_->GetMute(&value);
    if (SUCCEEDED(hr)) muted = value != FALSE;
    return hr;
  }
  HResult setMute(bool mute) override { return volume_->SetMute(mute ? TRUE : FALSE, nullptr); }

 private:
  ComPtr<IAudioEndpointVolume> volume_;
};

class WinAudioDevice final : public AudioDevice {
 public:
  explicit WinAudioDevice(ComPtr<IMMDevice> device) : device_(std::move(device)) {}

  HResult activateVolume(std::unique_ptr<EndpointVolume>& out) override {
    ComPtr<IAudioEndpointVolume> volume;
    // The interface id must match the pointer's type, since Activate writes through an untyped
    // pointer.
    HRESULT hr = device_->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, &volume);
    // Runs whether or not the call succeeded, and hr goes back unchanged, so the caller learns of
    // a failure from the result. The other methods here that hand out an object follow the same
    // pattern.
    handOut<WinEndpointVolume>(std::move(volume), out);
    return hr;
  }

  std::optional<std::string> id() override {
    win::CoTaskString text;  // freed on every way out, also when the call failed
    if (FAILED(device_->GetId(text.put())) || !text) return std::nullopt;
    return toUtf8(text.get());
  }

  std::optional<std::string> friendlyName() override {
    ComPtr<IPropertyStore> store;
    if (FAILED(device_->OpenPropertyStore(STGM_READ, &store)) || !store) return std::nullopt;
    PROPVARIANT value;
    PropVariantInit(&value);
    // Succeeds with an empty value when the device lacks the property, which is why the type is
    // checked below as well.
    if (FAILED(store->GetValue(kFriendlyName, &value))) return std::nullopt;
    // Made only once GetValue has filled the value, and covers both returns below. The returned
    // string is built before this guard is destroyed, so the text is still there while it is
    // converted.
    win::PropVariantContents cleared(&value);
    if (value.vt != VT_LPWSTR || !value.pwszVal) return std::nullopt;
    return toUtf8(value.pwszVal);
  }

 private:
  ComPtr<IMMDevice> device_;
};

class WinAudioDeviceList final : public AudioDeviceList {
 public:
  explicit WinAudioDeviceList(ComPtr<IMMDeviceCollection> list) : list_(std::move(list)) {}

  HResult count(uint32_t& n) override {
    UINT value = 0;
    HRESULT hr = list_->GetCount(&value);
    if (SUCCEEDED(hr)) n = value;
    return hr;
  }
  // The index starts at 0 and must be below what count gives; Windows answers any other with an
  // error.
  HResult item(uint32_t index, std::unique_ptr<AudioDevice>& out) override {
    ComPtr<IMMDevice> device;
    HRESULT hr = list_->Item(index, &device);
    handOut<WinAudioDevice>(std::move(device), out);
    return hr;
  }

 private:
  ComPtr<IMMDeviceCollection> list_;
};

class WinAudioEnumerator final : public AudioEnumerator {
 public:
  explicit WinAudioEnumerator(ComPtr<IMMDeviceEnumerator> enumerator)
      : enumerator_(std::move(enumerator)) {}

  HResult defaultEndpoint(AudioFlow flow, AudioRole role,
                          std::unique_ptr<AudioDevice>& out) override {
    ComPtr<IMMDevice> device;
    // With no device for this flow and role the call fails with a "not found" code, which the
    // caller gets as it is.
    HRESULT hr = enumerator_->GetDefaultAudioEndpoint(dataFlow(flow), endpointRole(role), &device);
    handOut<WinAudioDevice>(std::move(device), out);
    return hr;
  }
  HResult activeEndpoints(AudioFlow flow, std::unique_ptr<AudioDeviceList>& out) override {
    ComPtr<IMMDeviceCollection> list;
    // Active endpoints only: disabled, unplugged and absent devices are left out of both the count
    // and the items.
    HRESULT hr = enumerator_->EnumAudioEndpoints(dataFlow(flow), DEVICE_STATE_ACTIVE, &list);
    handOut<WinAudioDeviceList>(std::move(list), out);
    return hr;
  }

 private:
  ComPtr<IMMDeviceEnumerator> enumerator_;
};

// Changes which device is the default. One call sets one role, so moving console, multimedia and
// communications together takes three calls with the same id, in the form that AudioDevice::id
// returns.
class WinPolicyConfig final : public PolicyConfig {
 public:
  explicit WinPolicyConfig(ComPtr<win::IPolicyConfig> policy) : policy_(std::move(policy)) {}

  HResult setDefaultEndpoint(const std::string& id, AudioRole role) override {
    // The wide string is a temporary that lives until the call has returned.
    return policy_->SetDefaultEndpoint(toWide(id).c_str(), endpointRole(role));
  }

 private:
  ComPtr<win::IPolicyConfig> policy_;
};

}  // namespace

// COM must already be initialised on the calling thread, otherwise CoCreateInstance fails and its
// code is returned. The same goes for createPolicyConfig.
HResult WinAudio::createEnumerator(std::unique_ptr<AudioEnumerator>& out) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = ::CoCreateInstance(kEnumeratorClass, nullptr, CLSCTX_ALL,
                                  __uuidof(IMMDeviceEnumerator), &enumerator);
  handOut<WinAudioEnumerator>(std::move(enumerator), out);
  return hr;
}

HResult WinAudio::createPolicyConfig(std::unique_ptr<PolicyConfig>& out) {
  ComPtr<win::IPolicyConfig> policy;
  HRESULT hr = ::CoCreateInstance(win::kPolicyConfigClass, nullptr, CLSCTX_ALL,
                                  win::kPolicyConfigInterface, &policy);
  handOut<WinPolicyConfig>(std::move(policy), out);
  return hr;
}

namespace {
// winmm.dll's PlaySoundW, bound by name; null when it cannot be.
decltype(::PlaySoundW)* playSound() {
  // Looked up once for the life of the process. A null result is kept as well, so playLoop then
  // returns false each time and stop does nothing.
  static auto* play = VSK_BIND(L"winmm.dll", PlaySoundW);
  return play;
}
}  // namespace

// Returns as soon as playing has begun, and the sound repeats until stop. Windows goes on reading
// the bytes from the caller's string, so it must stay alive and unchanged until then.
bool WinSound::playLoop(const std::string& wave) {
  // With SND_MEMORY the "name" is the address of the WAVE file's bytes.
  return playSound() && playSound()(reinterpret_cast<LPCWSTR>(wave.data()), nullptr,
                                    SND_ASYNC | SND_MEMORY | SND_LOOP) != FALSE;
}

void WinSound::stop() {
  // A null sound name ends the sound that this process is playing through PlaySoundW.
  if (playSound()) playSound()(nullptr, nullptr, 0);
}

}  // namespace vsk
