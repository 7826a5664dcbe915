// A scripted Windows radio switch behind the radio port: the radios with their
// kind and state, the access answer, operations that complete, fail or never
// finish, and the HRESULT of each step. It journals state changes and counts its
// live objects, so that a test sees that nothing outlives the operation.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/radio_port.h"

namespace vsk::test {

struct FakeRadio {
  RadioKind kind = RadioKind::bluetooth;
  uint32_t state = kRadioOn;
  HResult at = kOk;                     // what GetAt gives for it
  HResult setState = kOk;               // SetStateAsync
  uint32_t setAccess = kAccessAllowed;  // the operation's answer
  int32_t setEnds = kAsyncCompleted;    // how the operation ends
};

class FakeRadioPort final : public RadioPort {
 public:
  HResult name = kOk, factory = kOk;
  HResult request = kOk;  // RequestAccessAsync
  uint32_t access = kAccessAllowed;
  int32_t accessEnds = kAsyncCompleted;
  HResult listing = kOk;  // GetRadiosAsync
  int32_t listingEnds = kAsyncCompleted;
  bool listGivesNull = false;
  HResult info = kOk;      // QueryInterface for IAsyncInfo, of every operation
  HResult results = kOk;   // GetResults, of every operation
  int looksBeforeEnd = 2;  // status reads that say Started first
  // What put_Completed gives; when it takes the handler, the wait ends with the
  // operation at once (an operation that never ends waits out its limit).
  HResult completedHandler = kOk;
  std::vector<FakeRadio> radios;

  std::atomic<int> live{0};
  std::atomic<int> statusReads{0};
  // The limit of each wait for an operation's end, in the order asked.
  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(mu_);
    return waits_;
  }
  void noteWait(std::chrono::milliseconds limit) {
    std::lock_guard lock(mu_);
    waits_.push_back(limit);
  }
  std::vector<std::string> journal() {
    std::lock_guard lock(mu_);
    return journal_;
  }
  void note(std::string s) {
    std::lock_guard lock(mu_);
    journal_.push_back(std::move(s));
  }

  HResult roInitialize() override { return kOk; }
  HResult className(std::unique_ptr<RtString>& out) override;
  HResult statics(const RtString&, std::unique_ptr<RadioStatics>& out) override;

 private:
  std::mutex mu_;
  std::vector<std::string> journal_;
  std::vector<std::chrono::milliseconds> waits_;
};

// Counts itself among the port's live objects.
struct Counted {
  explicit Counted(FakeRadioPort& p) : port(p) { ++port.live; }
  ~Counted() { --port.live; }
  FakeRadioPort& port;
};

class FakeAsyncInfo final : public AsyncInfo, Counted {
 public:
  FakeAsyncInfo(FakeRadioPort& p, int32_t ends, std::shared_ptr<const bool> waited)
      : Counted(p), ends_(ends), waited_(std::move(waited)) {}
  HResult status(int32_t& out) override {
    ++port.statusReads;
    out = !*waited_ && looks_++ < port.looksBeforeEnd ? kAsyncStarted : ends_;
    return kOk;
  }

 private:
  int32_t ends_;
  std::shared_ptr<const bool> waited_;
  int looks_ = 0;
};

template <class T>
class FakeOperation final : public AsyncOperation<T>, Counted {
 public:
  FakeOperation(FakeRadioPort& p, int32_t ends, std::function<T()> make)
      : Counted(p), ends_(ends), make_(std::move(make)) {}
  HResult info(std::unique_ptr<AsyncInfo>& out) override {
    if (port.info == kOk) out = std::make_unique<FakeAsyncInfo>(port, ends_, waited_);
    return port.info;
  }
  HResult results(T& out) override {
    if (port.results != kOk) return port.results;
    out = make_();
    return kOk;
  }
  HResult waitEnded(std::chrono::milliseconds limit) override {
    if (port.completedHandler != kOk) return port.completedHandler;
    port.noteWait(limit);
    *waited_ = true;
    return kOk;
  }

 private:
  int32_t ends_;
  std::function<T()> make_;
  std::shared_ptr<bool> waited_ = std::make_shared<bool>(false);
};

class FakeRadioObject final : public Radio, Counted {
 public:
  FakeRadioObject(FakeRadioPort& p, size_t i) : Counted(p), i_(i) {}
  HResult setStateAsync(uint32_t state, std::unique_ptr<AccessOperation>& out) override {
    FakeRadio& r = port.radios[i_];
    port.note("set " + std::to_string(i_) + " " + std::to_string(state));
    if (r.setState != kOk) return r.setState;
    out = std::make_unique<FakeOperation<uint32_t>>(port, r.setEnds, [&r, state] {
      if (r.setAccess == kAccessAllowed) r.state = state;
      return r.setAccess;
    });
    return kOk;
  }
  HResult state(uint32_t& out) override {
    out = port.radios[i_].state;
    return kOk;
  }
  HResult kind(uint32_t& out) override {
    out = static_cast<uint32_t>(port.radios[i_].kind);
    return kOk;
  }

 private:
  size_t i_;
};

class FakeRadioList final : public RadioList, Counted {
 public:
  using Counted::Counted;
  HResult at(uint32_t index, std::unique_ptr<Radio>& out) override {
    if (index >= port.radios.size()) return static_cast<HResult>(0x8000000B);
    port.note("at " + std::to_string(index));
    if (port.radios[index].at != kOk) return port.radios[index].at;
    out = std::make_unique<FakeRadioObject>(port, index);
    return kOk;
  }
  HResult size(uint32_t& out) override {
    out = static_cast<uint32_t>(port.radios.size());
    return kOk;
  }
};

class FakeStatics final : public RadioStatics, Counted {
 public:
  using Counted::Counted;
  HResult radiosAsync(std::unique_ptr<RadiosOperation>& out) override {
    port.note("list");
    if (port.listing != kOk) return port.listing;
    FakeRadioPort& p = port;
    out = std::make_unique<FakeOperation<std::unique_ptr<RadioList>>>(
        p, p.listingEnds, [&p]() -> std::unique_ptr<RadioList> {
          if (p.listGivesNull) return nullptr;
          return std::make_unique<FakeRadioList>(p);
        });
    return kOk;
  }
  HResult requestAccessAsync(std::unique_ptr<AccessOperation>& out) override {
    port.note("access");
    if (port.request != kOk) return port.request;
    FakeRadioPort& p = port;
    out = std::make_unique<FakeOperation<uint32_t>>(p, p.accessEnds, [&p] { return p.access; });
    return kOk;
  }
};

class FakeRtString final : public RtString, Counted {
 public:
  using Counted::Counted;
};

inline HResult FakeRadioPort::className(std::unique_ptr<RtString>& out) {
  if (name == kOk) out = std::make_unique<FakeRtString>(*this);
  return name;
}

inline HResult FakeRadioPort::statics(const RtString&, std::unique_ptr<RadioStatics>& out) {
  if (factory == kOk) out = std::make_unique<FakeStatics>(*this);
  return factory;
}

}  // namespace vsk::test
