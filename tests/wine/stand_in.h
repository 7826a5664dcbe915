// The IInspectable part of a stand-in for a Windows Runtime object, so that a
// test can hand the product's wrappers an object of its own and call through
// its table by position. The objects live on the test's stack, so counting
// references is left out.
#pragma once

#include <windows.h>

#include <inspectable.h>

namespace vsk::test {

template <class I>
struct StandIn : I {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
};

}  // namespace vsk::test
