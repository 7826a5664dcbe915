// The Windows Runtime interfaces of the radio switch (Windows.Devices.Radios)
// and of waiting for its operations. MinGW's headers do not declare them, so the
// identities and the methods the program calls are declared here, each at its
// slot in the table; the methods before a called one hold its place and are
// never called, so their signatures are not declared truthfully.
#pragma once

// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <inspectable.h>

#include <cstdint>

namespace vsk::win {

inline constexpr wchar_t kRadioClass[] = L"Windows.Devices.Radios.Radio";
inline constexpr IID kRadioStaticsInterface = {
    0x5fb6a12e, 0x67cb, 0x46ae, {0xaa, 0xe9, 0x65, 0x91, 0x9f, 0x86, 0xef, 0xf4}};
inline constexpr IID kAsyncInfoInterface = {
    0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// IAgileObject: the handler may be called on any thread.
inline constexpr IID kAgileObjectInterface = {
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
// AsyncOperationCompletedHandler<RadioAccessStatus> and
// AsyncOperationCompletedHandler<IVectorView<Radio>>: identities of
// parameterised interfaces, derived from their type signatures.
inline constexpr IID kAccessCompletedInterface = {
    0xbd248e73, 0xf05f, 0x574c, {0xae, 0x3d, 0x9b, 0x95, 0xc4, 0xbf, 0x28, 0x2a}};
inline constexpr IID kRadiosCompletedInterface = {
    0xd30691e6, 0x60a0, 0x59c9, {0x89, 0x65, 0x5b, 0xbe, 0x28, 0x2e, 0x82, 0x08}};

// AsyncOperationCompletedHandler<T>: Invoke is slot 3; the operation comes as
// the IAsyncOperation<T> it is, which the handler does not use.
struct IRadioCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IUnknown* operation, int32_t status) = 0;
};

// IAsyncInfo: get_Status is slot 7.
struct IRadioAsyncInfo : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;  // get_Id
  virtual HRESULT STDMETHODCALLTYPE get_Status(int32_t* status) = 0;
};

// IAsyncOperation<T> for a T that is a 32-bit enumeration or an interface
// pointer: put_Completed is slot 6, GetResults 8.
template <class T>
struct IRadioAsyncOperation : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IRadioCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;  // get_Completed
  virtual HRESULT STDMETHODCALLTYPE GetResults(T* results) = 0;
};

// IRadio: SetStateAsync 6, get_State 9, get_Kind 11.
struct IRadio : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE SetStateAsync(int32_t state,
                                                  IRadioAsyncOperation<int32_t>** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;  // add_StateChanged
  virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;  // remove_StateChanged
  virtual HRESULT STDMETHODCALLTYPE get_State(int32_t* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;  // get_Name
  virtual HRESULT STDMETHODCALLTYPE get_Kind(int32_t* kind) = 0;
};

// IVectorView<Radio>: GetAt 6, get_Size 7.
struct IRadioList : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetAt(uint32_t index, IRadio** radio) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(uint32_t* size) = 0;
};

// IRadioStatics: GetRadiosAsync 6, RequestAccessAsync 9.
struct IRadioStatics : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE
  GetRadiosAsync(IRadioAsyncOperation<IRadioList*>** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;  // GetDeviceSelector
  virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;  // FromIdAsync
  virtual HRESULT STDMETHODCALLTYPE
  RequestAccessAsync(IRadioAsyncOperation<int32_t>** operation) = 0;
};

}  // namespace vsk::win
