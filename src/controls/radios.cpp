/*
 * Reads and switches radios through one shared walk, withRadios, which asks for access, lists the
 * radios and hands each one of the wanted kind to a callback. Both radioState and radioSet run
 * that walk inside withCOM, since it must be on a COM thread. The Bluetooth methods are built on
 * these two and put the results into their own words or JSON.
 */
#include "controls/radios.h"

#include <memory>

#include "base/ignore.h"

namespace vsk {

Result<void> withRadios(RadioPort& port, Clock& clock, RadioKind kind,
                        const std::function<Result<void>(Radio&)>& work) {
  ignore(port.roInitialize(),
         "joining the Windows Runtime (already joined by the COM work is fine too)");
  std::unique_ptr<RtString> name;
  VSK_TRY_HR("Radio API", port.className(name), name);
  std::unique_ptr<RadioStatics> statics;
  HResult hr = port.statics(*name, statics);
  if (failed(hr) || !statics) return fail(kRadioSwitchMissing);

  std::unique_ptr<AccessOperation> request;
  hr = statics->requestAccessAsync(request);
  if (!failed(hr) && request) {
    uint32_t access = 0;
    ignore(waitAsync(*request, access, clock),
           "asking for radio access (unanswered: the radios decide below)");
    request.reset();
    // Only a clear refusal stops here. A failed or unanswered request leaves access at 0 and goes
    // on to the listing.
    if (access == kAccessDeniedByUser || access == kAccessDeniedBySystem)
      return fail(kRadiosDenied);
  }

  std::unique_ptr<RadiosOperation> listing;
  VSK_TRY_HR("Listing radios", statics->radiosAsync(listing), listing);
  std::unique_ptr<RadioList> list;
  if (!waitAsync(*listing, list, clock) || !list) return fail(kCouldNotListRadios);

  uint32_t count = 0;
  ignore(list->size(count), "counting radios (unreadable: none)");
  bool found = false;
  // An unreadable count leaves 0, so the loop is skipped and the answer is that there is no such
  // radio.
  for (uint32_t i = 0; i < count && i < kMaxRadios; ++i) {
    std::unique_ptr<Radio> radio;
    hr = list->at(i, radio);
    if (failed(hr) || !radio) continue;
    // Starts as a kind of its own, so that a failed read does not pass for the kind asked for.
    uint32_t k = static_cast<uint32_t>(RadioKind::other);
    ignore(radio->kind(k), "reading a radio's kind (unreadable: not the kind asked for)");
    if (k != static_cast<uint32_t>(kind)) continue;
    VSK_CHECK(work(*radio));
    found = true;
  }
  if (!found) return fail(kNoSuchRadio);
  return {};
}

RadioReading Radios::radioState(RadioKind kind) {
  // Shared with the callback, so the reading exists for as long as the work that fills it.
  auto reading = std::make_shared<RadioReading>();
  auto r = com_.withCOM<void>([this, kind, reading] {
    return withRadios(port_, clock_, kind, [reading](Radio& radio) -> Result<void> {
      uint32_t state = 0;
      ignore(radio.state(state), "reading a radio's state (unreadable: off)");
      reading->present = true;
      // Set but never cleared: with one radio off and another on, the kind reads as on, whatever
      // their order.
      if (state == kRadioOn) reading->on = true;
      return {};
    });
  });
  // Drops what was gathered before a failure, so a half-finished walk does not show.
  if (!r) return {};
  return *reading;
}

Result<void> Radios::radioSet(RadioKind kind, bool on) {
  return com_.withCOM<void>([this, kind, on] {
    return withRadios(port_, clock_, kind, [this, on](Radio& radio) -> Result<void> {
      std::unique_ptr<AccessOperation> op;
      VSK_TRY_HR("Switching the radio", radio.setStateAsync(on ? kRadioOn : kRadioOff, op), op);
      uint32_t access = 0;
      VSK_CHECK(waitAsync(*op, access, clock_));
      // The operation can complete and still carry a refusal, so its result is checked as well.
      if (access != kAccessAllowed) return fail(kRadioNotAllowed);
      return {};
    });
  });
}

Result<void> Radios::ctlBluetoothRadio(bool on) {
  auto r = radioSet(RadioKind::bluetooth, on);
  // The error is recognised by its text, so kNoSuchRadio must arrive here unchanged.
  if (!r && r.error().text == kNoSuchRadio) return fail(kNoBluetooth);
  return r;
}

Json Radios::bluetoothStatus() {
  RadioReading r = radioState(RadioKind::bluetooth);
  return Json{{"present", r.present}, {"on", r.on}};
}

}  // namespace vsk
