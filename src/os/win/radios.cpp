// windows.h comes first: the headers below build on it.
#include <windows.h>

#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <new>

#include "os/win/bind.h"
#include "os/win/hand_out.h"
#include "os/win/handles.h"
#include "os/win/radio_objects.h"
#include "os/win/radios.h"
#include "os/win/radios_winrt.h"

namespace vsk {
namespace {

using Microsoft::WRL::ComPtr;
using win::handOut;
// The answer when combase.dll lacks a function, so that callers see a failing HRESULT like any
// other.
constexpr HRESULT kProcMissing = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

// Keeps no static pointer here: it would be one for each type F, not one for each name, and two
// functions of the same type would share it.
template <class F>
F* combase(const char* name) {
  return win::bound<F>(L"combase.dll", name);
}

class WinAsyncInfo final : public AsyncInfo {
 public:
  explicit WinAsyncInfo(ComPtr<win::IRadioAsyncInfo> info) : info_(std::move(info)) {}
  HResult status(int32_t& out) override {
    // Read into a local first, so that out keeps its value when the call fails; the other number
    // reads below do the same.
    int32_t value = 0;
    HRESULT hr = info_->get_Status(&value);
    if (SUCCEEDED(hr)) out = value;
    return hr;
  }

 private:
  ComPtr<win::IRadioAsyncInfo> info_;
};

// The completed handler: sets an event that the waiting thread waits on. It may
// be called on any thread, and the operation may hold it past the wait, so it
// counts its references and owns the event.
class EndMark final : public win::IRadioCompletedHandler {
 public:
  // The handler's interface ID depends on the operation's result type, so it is passed in. The
  // event starts unset and stays set once signalled: a completion that comes before the wait
  // begins still ends it.
  explicit EndMark(const IID& handlerInterface)
      : interface_(handlerInterface), ended_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  HANDLE ended() const { return ended_.get(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Answering for the agile interface declares that the handler may be called directly from any
    // thread.
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, win::kAgileObjectInterface) ||
        IsEqualIID(iid, interface_)) {
      // The caller owns this reference and must release it.
      AddRef();
      *out = static_cast<win::IRadioCompletedHandler*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decremented count is kept in a local, because once another thread has released the last
    // reference, refs_ may no longer be read.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // The status passed in is not looked at: success, error and cancellation all end the wait alike,
  // and the caller reads which it was through AsyncInfo.
  HRESULT STDMETHODCALLTYPE Invoke(IUnknown*, int32_t) override {
    SetEvent(ended_.get());
    return S_OK;
  }

 private:
  // Private, so that only Release can delete the object.
  ~EndMark() = default;
  IID interface_;
  win::Handle ended_;
  // Starts at 1, the creator's own reference, which waitWithMark's Attach takes over.
  std::atomic<ULONG> refs_{1};
};

// S_OK says only that the handler was set and the wait is over, whether the operation ended or the
// limit ran out. The caller has to ask the operation's status to tell the two apart.
template <class Com>
HResult waitWithMark(Com* op, const IID& handlerInterface, std::chrono::milliseconds limit) {
  ComPtr<EndMark> mark;
  // Attach takes the new object's reference without adding one; a plain assignment would make the
  // count 2, and the object would never be deleted.
  mark.Attach(new (std::nothrow) EndMark(handlerInterface));
  if (!mark) return E_OUTOFMEMORY;
  if (!mark->ended()) return HRESULT_FROM_WIN32(GetLastError());
  // An operation that has already ended still calls the handler, so nothing is missed between its
  // start and this line. Windows takes a completed handler only once for each operation, so a
  // second wait on the same one fails here.
  HRESULT hr = op->put_Completed(mark.Get());
  if (FAILED(hr)) return hr;
  // The limit must not be negative: -1 ms would become 0xFFFFFFFF, which is INFINITE.
  WaitForSingleObject(mark->ended(), static_cast<DWORD>(limit.count()));
  return S_OK;
}

// The status lives on a separate interface of the same operation object, so it is queried for
// here, for both kinds of operation.
template <class Com>
HResult asyncInfo(Com* op, std::unique_ptr<AsyncInfo>& out) {
  ComPtr<win::IRadioAsyncInfo> info;
  HRESULT hr =
      op->QueryInterface(win::kAsyncInfoInterface, reinterpret_cast<void**>(info.GetAddressOf()));
  handOut<WinAsyncInfo>(std::move(info), out);
  return hr;
}

// Serves both the access request and the setting of a radio's state, since both operations end in
// one int32 answer. The results may be read only once the operation has completed; before that
// GetResults fails.
class WinAccessOperation final : public AccessOperation {
 public:
  explicit WinAccessOperation(ComPtr<win::IRadioAsyncOperation<int32_t>> op) : op_(std::move(op)) {}
  HResult info(std::unique_ptr<AsyncInfo>& out) override { return asyncInfo(op_.Get(), out); }
  HResult results(uint32_t& out) override {
    int32_t value = 0;
    HRESULT hr = op_->GetResults(&value);
    if (SUCCEEDED(hr)) out = static_cast<uint32_t>(value);
    return hr;
  }
  HResult waitEnded(std::chrono::milliseconds limit) override {
    return win::waitForEnd(op_.Get(), limit);
  }

 private:
  ComPtr<win::IRadioAsyncOperation<int32_t>> op_;
};

class WinRadio final : public Radio {
 public:
  explicit WinRadio(ComPtr<win::IRadio> radio) : radio_(std::move(radio)) {}
  HResult setStateAsync(uint32_t state, std::unique_ptr<AccessOperation>& out) override {
    ComPtr<win::IRadioAsyncOperation<int32_t>> op;
    HRESULT hr = radio_->SetStateAsync(static_cast<int32_t>(state), op.GetAddressOf());
    handOut<WinAccessOperation>(std::move(op), out);
    return hr;
  }
  HResult state(uint32_t& out) override { return read(&win::IRadio::get_State, out); }
  HResult kind(uint32_t& out) override { return read(&win::IRadio::get_Kind, out); }

 private:
  // The state and kind getters have the same signature, so the caller passes the one to call as a
  // member pointer.
  HResult read(HRESULT (STDMETHODCALLTYPE win::IRadio::*get)(int32_t*), uint32_t& out) {
    int32_t value = 0;
    HRESULT hr = (radio_.Get()->*get)(&value);
    if (SUCCEEDED(hr)) out = static_cast<uint32_t>(value);
    return hr;
  }
  ComPtr<win::IRadio> radio_;
};

class WinRadioList final : public RadioList {
 public:
  explicit WinRadioList(ComPtr<win::IRadioList> list) : list_(std::move(list)) {}
  HResult at(uint32_t index, std::unique_ptr<Radio>& out) override {
    ComPtr<win::IRadio> radio;
    HRESULT hr = list_->GetAt(index, radio.GetAddressOf());
    handOut<WinRadio>(std::move(radio), out);
    return hr;
  }
  HResult size(uint32_t& out) override {
    uint32_t value = 0;
    HRESULT hr = list_->get_Size(&value);
    if (SUCCEEDED(hr)) out = value;
    return hr;
  }

 private:
  ComPtr<win::IRadioList> list_;
};

// Getting the list takes the same steps as an access operation: waitEnded, then the status through
// info, then results, which hands out a list object in place of a number.
class WinRadiosOperation final : public RadiosOperation {
 public:
  explicit WinRadiosOperation(ComPtr<win::IRadioAsyncOperation<win::IRadioList*>> op)
      : op_(std::move(op)) {}
  HResult info(std::unique_ptr<AsyncInfo>& out) override { return asyncInfo(op_.Get(), out); }
  HResult results(std::unique_ptr<RadioList>& out) override {
    ComPtr<win::IRadioList> list;
    HRESULT hr = op_->GetResults(list.GetAddressOf());
    handOut<WinRadioList>(std::move(list), out);
    return hr;
  }
  HResult waitEnded(std::chrono::milliseconds limit) override {
    return win::waitForEnd(op_.Get(), limit);
  }

 private:
  ComPtr<win::IRadioAsyncOperation<win::IRadioList*>> op_;
};

class WinRadioStatics final : public RadioStatics {
 public:
  explicit WinRadioStatics(ComPtr<win::IRadioStatics> statics) : statics_(std::move(statics)) {}
  // Only starts the operation: a success here means that it is under way, not that the radios are
  // known.
  HResult radiosAsync(std::unique_ptr<RadiosOperation>& out) override {
    ComPtr<win::IRadioAsyncOperation<win::IRadioList*>> op;
    HRESULT hr = statics_->GetRadiosAsync(op.GetAddressOf());
    handOut<WinRadiosOperation>(std::move(op), out);
    return hr;
  }
  HResult requestAccessAsync(std::unique_ptr<AccessOperation>& out) override {
    ComPtr<win::IRadioAsyncOperation<int32_t>> op;
    HRESULT hr = statics_->RequestAccessAsync(op.GetAddressOf());
    handOut<WinAccessOperation>(std::move(op), out);
    return hr;
  }

 private:
  ComPtr<win::IRadioStatics> statics_;
};

// Owns the class name's HSTRING, which must outlive the statics call that reads it.
class WinRtString final : public RtString {
 public:
  explicit WinRtString(win::HString s) : s_(std::move(s)) {}
  HSTRING get() const { return s_.get(); }

 private:
  win::HString s_;
};

}  // namespace

namespace win {
std::unique_ptr<RadioStatics> radioStatics(ComPtr<IRadioStatics> statics) {
  std::unique_ptr<RadioStatics> out;
  handOut<WinRadioStatics>(std::move(statics), out);
  return out;
}

// The overloads differ in the interface ID that the handler must answer to, which follows from the
// result type.
HResult waitForEnd(IRadioAsyncOperation<int32_t>* op, std::chrono::milliseconds limit) {
  return waitWithMark(op, kAccessCompletedInterface, limit);
}
HResult waitForEnd(IRadioAsyncOperation<IRadioList*>* op, std::chrono::milliseconds limit) {
  return waitWithMark(op, kRadiosCompletedInterface, limit);
}

// Looked up by name as the string's creation is, so that the program has no static import of it.
void deleteHString(HSTRING s) {
  if (auto del = combase<decltype(::WindowsDeleteString)>("WindowsDeleteString")) del(s);
}
}  // namespace win

// Needed on a thread before it asks for the statics. The result is passed on raw: S_FALSE, for a
// thread already initialised this way, counts as success, while a thread in a single-threaded
// apartment gets RPC_E_CHANGED_MODE.
HResult WinRadios::roInitialize() {
  auto init = combase<decltype(::RoInitialize)>("RoInitialize");
  return init ? init(RO_INIT_MULTITHREADED) : kProcMissing;
}

HResult WinRadios::className(std::unique_ptr<RtString>& out) {
  // Cleared first, so that a failure leaves null and not an object from an earlier call.
  out.reset();
  auto create = combase<decltype(::WindowsCreateString)>("WindowsCreateString");
  if (!create) return kProcMissing;
  HSTRING s = nullptr;
  // The length excludes the terminating null, which std::size counts: an array of L"abc" has size
  // 4 and gives 3.
  HRESULT hr = create(win::kRadioClass, static_cast<UINT32>(std::size(win::kRadioClass) - 1), &s);
  win::HString owned(s);
  if (SUCCEEDED(hr) && owned) out = std::make_unique<WinRtString>(std::move(owned));
  return hr;
}

HResult WinRadios::statics(const RtString& name, std::unique_ptr<RadioStatics>& out) {
  out.reset();
  auto factory = combase<decltype(::RoGetActivationFactory)>("RoGetActivationFactory");
  if (!factory) return kProcMissing;
  ComPtr<win::IRadioStatics> statics;
  // The cast is unchecked, so the name must be one that className made; another RtString type
  // would be undefined behaviour.
  HRESULT hr = factory(static_cast<const WinRtString&>(name).get(), win::kRadioStaticsInterface,
                       reinterpret_cast<void**>(statics.GetAddressOf()));
  handOut<WinRadioStatics>(std::move(statics), out);
  return hr;
}

}  // namespace vsk
