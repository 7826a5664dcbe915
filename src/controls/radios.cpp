#include "controls/radios.h"

#include <memory>

namespace vsk {

Result<void> withRadios(RadioPort& port, Clock& clock, RadioKind kind,
                        const std::function<Result<void>(Radio&)>& work) {
  (void)port.roInitialize();  // already initialised by the COM work is fine too
  std::unique_ptr<RtString> name;
  HResult hr = port.className(name);
  if (failed(hr) || !name) return fail(hrErr("Radio API", hr));
  std::unique_ptr<RadioStatics> statics;
  hr = port.statics(*name, statics);
  if (failed(hr) || !statics) return fail(kRadioSwitchMissing);

  std::unique_ptr<AccessOperation> request;
  hr = statics->requestAccessAsync(request);
  if (!failed(hr) && request) {
    uint32_t access = 0;
    (void)waitAsync(*request, access, clock);  // unanswered: the radios decide below
    request.reset();
    if (access == kAccessDeniedByUser || access == kAccessDeniedBySystem)
      return fail(kRadiosDenied);
  }

  std::unique_ptr<RadiosOperation> listing;
  hr = statics->radiosAsync(listing);
  if (failed(hr) || !listing) return fail(hrErr("Listing radios", hr));
  std::unique_ptr<RadioList> list;
  if (!waitAsync(*listing, list, clock) || !list) return fail(kCouldNotListRadios);

  uint32_t count = 0;
  (void)list->size(count);  // unreadable: no radios
  bool found = false;
  for (uint32_t i = 0; i < count && i < kMaxRadios; ++i) {
    std::unique_ptr<Radio> radio;
    hr = list->at(i, radio);
    if (failed(hr) || !radio) continue;
    uint32_t k = static_cast<uint32_t>(RadioKind::other);
    (void)radio->kind(k);  // unreadable: not the kind asked for
    if (k != static_cast<uint32_t>(kind)) continue;
    VSK_CHECK(work(*radio));
    found = true;
  }
  if (!found) return fail(kNoSuchRadio);
  return {};
}

RadioReading Radios::radioState(RadioKind kind) {
  auto reading = std::make_shared<RadioReading>();
  auto r = com_.withCOM<void>([this, kind, reading] {
    return withRadios(port_, clock_, kind, [reading](Radio& radio) -> Result<void> {
      uint32_t state = 0;
      (void)radio.state(state);  // unreadable: off
      reading->present = true;
      if (state == kRadioOn) reading->on = true;
      return {};
    });
  });
  if (!r) return {};
  return *reading;
}

Result<void> Radios::radioSet(RadioKind kind, bool on) {
  return com_.withCOM<void>([this, kind, on] {
    return withRadios(port_, clock_, kind, [this, on](Radio& radio) -> Result<void> {
      std::unique_ptr<AccessOperation> op;
      HResult hr = radio.setStateAsync(on ? kRadioOn : kRadioOff, op);
      if (failed(hr) || !op) return fail(hrErr("Switching the radio", hr));
      uint32_t access = 0;
      VSK_CHECK(waitAsync(*op, access, clock_));
      if (access != kAccessAllowed) return fail(kRadioNotAllowed);
      return {};
    });
  });
}

Result<void> Radios::ctlBluetoothRadio(bool on) {
  auto r = radioSet(RadioKind::bluetooth, on);
  if (!r && r.error().text == kNoSuchRadio) return fail(kNoBluetooth);
  return r;
}

Json Radios::bluetoothStatus() {
  RadioReading r = radioState(RadioKind::bluetooth);
  return Json{{"present", r.present}, {"on", r.on}};
}

}  // namespace vsk
