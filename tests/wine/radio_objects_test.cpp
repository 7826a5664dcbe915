// The radio port's own objects, driven by the radio controls over stand-ins for
// the Windows Runtime radio objects (Wine has no radio class): every call goes
// through our wrappers and through the interface tables we declare, as it would
// through Windows' objects.
#include <windows.h>

#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/radios.h"
#include "os/win/com.h"
#include "os/win/radio_objects.h"
#include "os/win/radios.h"
#include "os/win/radios_winrt.h"
#include "wine/stand_in.h"

namespace vsk {
namespace {

// Still running for the first looks asked for, then finished with the given status.
struct StandInInfo : test::StandIn<win::IRadioAsyncInfo> {
  int32_t finalStatus = kAsyncCompleted;
  int runningLooks = 0;
  int looks = 0;
  HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Status(int32_t* status) override {
    *status = looks++ < runningLooks ? kAsyncStarted : finalStatus;
    return S_OK;
  }
};

template <class T>
struct StandInOperation : test::StandIn<win::IRadioAsyncOperation<T>> {
  StandInInfo info;
  T result{};
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != win::kAsyncInfoInterface) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<win::IRadioAsyncInfo*>(&info);
    return S_OK;
  }
  // An operation that has ended calls the handler as it is given.
  HRESULT STDMETHODCALLTYPE put_Completed(win::IRadioCompletedHandler* handler) override {
    return handler ? handler->Invoke(this, info.finalStatus) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResults(T* out) override {
    *out = result;
    return S_OK;
  }
};

// A radio that takes the state asked for when the answer allows it.
struct StandInRadio : test::StandIn<win::IRadio> {
  StandInRadio(RadioKind k, uint32_t s, uint32_t answer) : kind(k), state(s) {
    change.result = static_cast<int32_t>(answer);
  }
  RadioKind kind;
  uint32_t state;
  StandInOperation<int32_t> change;
  HRESULT STDMETHODCALLTYPE SetStateAsync(int32_t to,
                                          win::IRadioAsyncOperation<int32_t>** op) override {
    if (static_cast<uint32_t>(change.result) == kAccessAllowed) state = static_cast<uint32_t>(to);
    *op = &change;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(int32_t* out) override {
    *out = static_cast<int32_t>(state);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Kind(int32_t* out) override {
    *out = static_cast<int32_t>(kind);
    return S_OK;
  }
};

struct StandInList : test::StandIn<win::IRadioList> {
  std::vector<StandInRadio*> radios;
  HRESULT STDMETHODCALLTYPE GetAt(uint32_t i, win::IRadio** out) override {
    if (i >= radios.size()) return E_INVALIDARG;
    *out = radios[i];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Size(uint32_t* n) override {
    *n = static_cast<uint32_t>(radios.size());
    return S_OK;
  }
};

struct StandInStatics : test::StandIn<win::IRadioStatics> {
  StandInOperation<int32_t> access;
  StandInOperation<win::IRadioList*> listing;
  HRESULT STDMETHODCALLTYPE
  GetRadiosAsync(win::IRadioAsyncOperation<win::IRadioList*>** op) override {
    *op = &listing;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestAccessAsync(win::IRadioAsyncOperation<int32_t>** op) override {
    *op = &access;
    return S_OK;
  }
};

// The real runtime start and class name; the radio class's statics are the
// stand-in's, in our wrapper.
class StandInRadioPort final : public RadioPort {
 public:
  explicit StandInRadioPort(StandInStatics& statics) : statics_(statics) {}
  HResult roInitialize() override { return real_.roInitialize(); }
  HResult className(std::unique_ptr<RtString>& out) override { return real_.className(out); }
  HResult statics(const RtString&, std::unique_ptr<RadioStatics>& out) override {
    out = win::radioStatics(&statics_);
    return S_OK;
  }

 private:
  WinRadios real_;
  StandInStatics& statics_;
};

std::string errorOf(const Result<void>& r) {
  return r ? "" : r.error().text;
}

TEST(RadioObjectsTest, TheControlsReadAndSwitchRadiosThroughTheWrappers) {
  struct Case {
    const char* name;
    uint32_t access;          // the answer to the access request
    bool bluetooth;           // a Bluetooth radio beside the Wi-Fi one
    uint32_t switchAnswer;    // the answer to switching it
    int32_t listingStatus;    // how listing the radios ends
    const char* error;        // of switching Bluetooth on
    bool presentBefore;       // Bluetooth's status before
    uint32_t bluetoothAfter;  // its state after
  } cases[] = {
      {"switched on", kAccessAllowed, true, kAccessAllowed, kAsyncCompleted, "", true, kRadioOn},
      {"denied by the person", kAccessDeniedByUser, true, kAccessAllowed, kAsyncCompleted,
       kRadiosDenied, false, kRadioOff},
      {"denied by the system", kAccessDeniedBySystem, true, kAccessAllowed, kAsyncCompleted,
       kRadiosDenied, false, kRadioOff},
      {"the switch refused", kAccessAllowed, true, kAccessDeniedBySystem, kAsyncCompleted,
       kRadioNotAllowed, true, kRadioOff},
      {"no Bluetooth radio", kAccessAllowed, false, kAccessAllowed, kAsyncCompleted, kNoBluetooth,
       false, kRadioOff},
      {"the listing failed", kAccessAllowed, true, kAccessAllowed, kAsyncError, kCouldNotListRadios,
       false, kRadioOff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInRadio wifi(RadioKind::wifi, kRadioOn, kAccessAllowed);
    StandInRadio bluetooth(RadioKind::bluetooth, kRadioOff, c.switchAnswer);
    StandInList list;
    list.radios.push_back(&wifi);
    if (c.bluetooth) list.radios.push_back(&bluetooth);
    StandInStatics statics;
    statics.access.result = static_cast<int32_t>(c.access);
    statics.listing.result = &list;
    statics.listing.info.finalStatus = c.listingStatus;

    StandInRadioPort port(statics);
    WinCom com;
    SystemClock clock;
    ComWorkers workers{com, clock};
    Radios radios{port, workers, clock};

    RadioReading before = radios.radioState(RadioKind::bluetooth);
    EXPECT_EQ(before.present, c.presentBefore);
    EXPECT_FALSE(before.on);
    EXPECT_EQ(errorOf(radios.ctlBluetoothRadio(true)), c.error);
    EXPECT_EQ(bluetooth.state, c.bluetoothAfter);
    EXPECT_EQ(wifi.state, kRadioOn) << "only the kind asked for is switched";
  }
}

TEST(RadioObjectsTest, TheWifiRadioReadsAsOnAndANullObjectWrapsAsNone) {
  StandInRadio wifi(RadioKind::wifi, kRadioOn, kAccessAllowed);
  StandInList list;
  list.radios.push_back(&wifi);
  StandInStatics statics;
  statics.access.result = static_cast<int32_t>(kAccessAllowed);
  statics.listing.result = &list;
  statics.listing.info.runningLooks = 1;  // still running at first: waited on through the handler
  StandInRadioPort port(statics);
  WinCom com;
  SystemClock clock;
  ComWorkers workers{com, clock};
  Radios radios{port, workers, clock};
  RadioReading r = radios.radioState(RadioKind::wifi);
  EXPECT_TRUE(r.present);
  EXPECT_TRUE(r.on);

  EXPECT_EQ(win::radioStatics(nullptr), nullptr);
}

}  // namespace
}  // namespace vsk
