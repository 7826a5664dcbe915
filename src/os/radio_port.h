// The Windows Runtime calls of the radio switch (Windows.Devices.Radios), one
// method per call, in plain types. Not the rules: what a state or an access
// answer means, and the failure sentences, live in controls/radios.
//
// Every call gives back the HRESULT that Windows gave. An object handed out
// through an out-parameter is null whenever Windows gave none, whatever the
// HRESULT: the controls test both. Objects release their Windows object when
// destroyed; none of them may outlive the COM work that made it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "os/com_port.h"

namespace vsk {

enum class RadioKind : uint32_t { other = 0, wifi = 1, mobileBroadband = 2, bluetooth = 3, fm = 4 };

// Windows' RadioState, RadioAccessStatus and AsyncStatus values.
inline constexpr uint32_t kRadioOn = 1, kRadioOff = 2;
inline constexpr uint32_t kAccessAllowed = 1, kAccessDeniedByUser = 2, kAccessDeniedBySystem = 3;
inline constexpr int32_t kAsyncStarted = 0, kAsyncCompleted = 1, kAsyncCanceled = 2,
                         kAsyncError = 3;

// IAsyncInfo.
class AsyncInfo {
 public:
  virtual ~AsyncInfo() = default;
  // get_Status (slot 7); left alone on failure.
  [[nodiscard]] virtual HResult status(int32_t& out) = 0;
};

// IAsyncOperation<T>: an operation whose result is a T.
template <class T>
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  // QueryInterface (slot 0) for IAsyncInfo.
  [[nodiscard]] virtual HResult info(std::unique_ptr<AsyncInfo>& out) = 0;
  // GetResults (slot 8).
  [[nodiscard]] virtual HResult results(T& out) = 0;
  // put_Completed (slot 6) with a handler that marks the end, then a wait for
  // that mark of at most `limit`. S_OK once the wait is over, whether the
  // operation ended or the limit passed (its status tells which); a failure
  // when no handler could be set, and the operation is then not waited on.
  // Called at most once per operation.
  [[nodiscard]] virtual HResult waitEnded(std::chrono::milliseconds limit) = 0;
};

// IAsyncOperation<RadioAccessStatus>: the answer of an access request or a
// state change.
using AccessOperation = AsyncOperation<uint32_t>;

// IRadio.
class Radio {
 public:
  virtual ~Radio() = default;
  // SetStateAsync (slot 6) with kRadioOn or kRadioOff.
  [[nodiscard]] virtual HResult setStateAsync(uint32_t state,
                                              std::unique_ptr<AccessOperation>& out) = 0;
  // get_State (slot 9); left alone on failure.
  [[nodiscard]] virtual HResult state(uint32_t& out) = 0;
  // get_Kind (slot 11); left alone on failure.
  [[nodiscard]] virtual HResult kind(uint32_t& out) = 0;
};

// IVectorView<Radio>.
class RadioList {
 public:
  virtual ~RadioList() = default;
  // GetAt (slot 6).
  [[nodiscard]] virtual HResult at(uint32_t index, std::unique_ptr<Radio>& out) = 0;
  // get_Size (slot 7); left alone on failure.
  [[nodiscard]] virtual HResult size(uint32_t& out) = 0;
};

// IAsyncOperation<IVectorView<Radio>>.
using RadiosOperation = AsyncOperation<std::unique_ptr<RadioList>>;

// IRadioStatics, the activation factory of the radio class.
class RadioStatics {
 public:
  virtual ~RadioStatics() = default;
  // GetRadiosAsync (slot 6).
  [[nodiscard]] virtual HResult radiosAsync(std::unique_ptr<RadiosOperation>& out) = 0;
  // RequestAccessAsync (slot 9).
  [[nodiscard]] virtual HResult requestAccessAsync(std::unique_ptr<AccessOperation>& out) = 0;
};

// A Windows Runtime string (HSTRING); WindowsDeleteString when destroyed.
class RtString {
 public:
  virtual ~RtString() = default;
};

class RadioPort {
 public:
  virtual ~RadioPort() = default;
  // RoInitialize(RO_INIT_MULTITHREADED) on the calling thread.
  [[nodiscard]] virtual HResult roInitialize() = 0;
  // WindowsCreateString of the radio class name "Windows.Devices.Radios.Radio".
  [[nodiscard]] virtual HResult className(std::unique_ptr<RtString>& out) = 0;
  // RoGetActivationFactory(that name, IRadioStatics).
  [[nodiscard]] virtual HResult statics(const RtString& name,
                                        std::unique_ptr<RadioStatics>& out) = 0;
};

}  // namespace vsk
