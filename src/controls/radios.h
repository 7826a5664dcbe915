// The PC's radios (Bluetooth and Wi-Fi) through the Windows radio switch, the
// one the quick settings use: whether a kind of radio is there and on, and
// switching it. Each operation is one COM work; its asynchronous steps are
// waited on until Windows says they ended (looked at on the injected clock where
// it cannot say). Not the WLAN radio switch (controls/wifi).
#pragma once

#include <chrono>
#include <functional>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "commands/areas.h"
#include "controls/com.h"
#include "os/radio_port.h"

namespace vsk {

inline constexpr char kRadioSwitchMissing[] =
    "the Windows radio switch is not available on this PC";
inline constexpr char kRadiosDenied[] =
    "Windows privacy settings do not allow apps to control radios (Settings \u203a Privacy \u203a "
    "Radios)";
inline constexpr char kCouldNotListRadios[] = "could not list radios";
inline constexpr char kNoSuchRadio[] = "no such radio on this PC";
inline constexpr char kRadioChangeFailed[] = "Windows could not change the radio";
inline constexpr char kRadioNotAllowed[] =
    "Windows did not allow the change (check Settings \u203a Privacy \u203a Radios)";
inline constexpr char kNoBluetooth[] =
    "no Bluetooth on this PC (or Bluetooth is disabled in Device Manager)";

inline constexpr int kAsyncLooks = 200;
inline constexpr std::chrono::milliseconds kAsyncPause{50};
// As long as the looks take when the end cannot be waited on.
inline constexpr std::chrono::milliseconds kAsyncLimit = kAsyncLooks * kAsyncPause;
inline constexpr uint32_t kMaxRadios = 16;

// Waits for the operation to end, then fetches its result. Where Windows cannot
// tell the end, the status is looked at every kAsyncPause instead.
template <class T>
[[nodiscard]] Result<void> waitAsync(AsyncOperation<T>& op, T& result, Clock& clock) {
  std::unique_ptr<AsyncInfo> info;
  VSK_TRY_HR("Radio API", op.info(info), info);
  auto look = [&info] {
    int32_t status = kAsyncStarted;
    ignore(info->status(status), "reading an operation's status (unreadable: still running)");
    return status;
  };
  auto running = [](int32_t status) {
    return status != kAsyncCompleted && status != kAsyncCanceled && status != kAsyncError;
  };
  // An operation that has ended already needs no wait (nor a handler set).
  int32_t status = look();
  if (running(status) && !failed(op.waitEnded(kAsyncLimit))) {
    status = look();
  } else {
    for (int slept = 0; running(status) && slept < kAsyncLooks; ++slept) {
      clock.sleepFor(kAsyncPause);
      status = look();
    }
  }
  if (status == kAsyncCompleted) {
    VSK_TRY_HR("Radio API result", op.results(result));
    return {};
  }
  if (status == kAsyncCanceled || status == kAsyncError) return fail(kRadioChangeFailed);
  return fail(kComTimeout);
}

// Finds the radios of one kind (the first kMaxRadios that Windows lists) and runs
// the work on each in turn; the first failure ends it. On a COM thread only.
[[nodiscard]] Result<void> withRadios(RadioPort& port, Clock& clock, RadioKind kind,
                                      const std::function<Result<void>(Radio&)>& work);

struct RadioReading {
  bool present = false;  // at least one radio of the kind
  bool on = false;       // at least one of them reports on
};

class Radios final : public BluetoothCommands {
 public:
  // The clock carries the pauses between looks at an operation.
  Radios(RadioPort& port, ComWorkers& com, Clock& clock) : port_(port), com_(com), clock_(clock) {}

  // Never fails: anything that goes wrong reads as no radio.
  RadioReading radioState(RadioKind kind);
  [[nodiscard]] Result<void> radioSet(RadioKind kind, bool on);
  [[nodiscard]] Result<void> ctlBluetoothRadio(bool on) override;
  // {present, on} of the Bluetooth radio.
  Json bluetoothStatus();

 private:
  RadioPort& port_;
  ComWorkers& com_;
  Clock& clock_;
};

}  // namespace vsk
