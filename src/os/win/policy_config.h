// The audio service's endpoint policy interface, which chooses the default
// sound device. Windows' SDK does not publish it, so its identity and the one
// method the program calls are declared here.
#pragma once

// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <mmdeviceapi.h>
#include <unknwn.h>

namespace vsk::win {

inline constexpr CLSID kPolicyConfigClass = {
    0x870af99c, 0x171d, 0x4f9e, {0xaf, 0x0d, 0xe6, 0x3d, 0xf4, 0x0c, 0x2b, 0xc9}};
inline constexpr IID kPolicyConfigInterface = {
    0xf8679f50, 0x850a, 0x41cf, {0x9c, 0x72, 0x43, 0x0f, 0x29, 0x02, 0x90, 0xc8}};

// Only SetDefaultEndpoint, slot 13 of the table, is ever called. The ten methods
// before it hold its place and are never called: their signatures are not
// declared truthfully.
struct IPolicyConfig : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(PCWSTR deviceID, ERole role) = 0;
};

}  // namespace vsk::win
