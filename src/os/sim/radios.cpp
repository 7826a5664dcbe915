/*
 * Plays the Windows radio classes as a chain: the class name leads to the statics, these to a list
 * of radios, and the list to single radios. Slow calls return a SimOperation holding a function,
 * and that function does its work when results is called. A caller therefore starts an operation,
 * looks at its info or waits until it is done, and then takes the results. The objects share the
 * SimPc and read the profile as they go.
 */
#include "os/sim/radios.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "base/json.h"

namespace vsk {
namespace {

constexpr HResult kNotRegistered = static_cast<HResult>(0x80040154);  // REGDB_E_CLASSNOTREG
constexpr HResult kBadIndex = static_cast<HResult>(0x8000000B);       // E_BOUNDS

constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);  // E_NOINTERFACE

// Reports started at the first look and completed from the second on, unless the operation is
// stuck or has been waited for. The count belongs to this object, so a caller must keep looking at
// the same one: a new info starts again at started.
class SimInfo final : public AsyncInfo {
 public:
  SimInfo(bool stuck, std::shared_ptr<const bool> waited)
      : stuck_(stuck), waited_(std::move(waited)) {}
  HResult status(int32_t& out) override {
    out = stuck_ || (!*waited_ && looks_++ == 0) ? kAsyncStarted : kAsyncCompleted;
    return kOk;
  }

 private:
  bool stuck_;
  std::shared_ptr<const bool> waited_;
  int looks_ = 0;
};

template <class T>
class SimOperation final : public AsyncOperation<T> {
 public:
  using Make = std::function<T()>;
  SimOperation(bool stuck, Make make) : stuck_(stuck), make_(std::move(make)) {}
  HResult info(std::unique_ptr<AsyncInfo>& out) override {
    out = std::make_unique<SimInfo>(stuck_, waited_);
    return kOk;
  }
  HResult results(T& out) override {
    // The work is done here, on each call. For a state change, a second call would switch the
    // radio and record the event again, so take the results once.
    out = make_();
    return kOk;
  }
  // Does not block or use the time-out. It sets the flag shared with the infos already handed out,
  // so their next look shows completed. A stuck operation refuses the wait, which leaves the
  // caller with looking at the status.
  HResult waitEnded(std::chrono::milliseconds) override {
    if (stuck_) return kNoInterface;
    *waited_ = true;
    return kOk;
  }

 private:
  bool stuck_;
  Make make_;
  std::shared_ptr<bool> waited_ = std::make_shared<bool>(false);
};

bool stuck(const SimPc& pc) {
  return memberBool(pc.section("radios"), "stuck").value_or(false);
}

// Any text but "denied" allows access, and so does a missing one.
uint32_t accessOf(const SimPc& pc) {
  auto access = memberString(pc.section("radios"), "access").value_or("allowed");
  return access == "denied" ? kAccessDeniedByUser : kAccessAllowed;
}

class SimRadio final : public Radio {
 public:
  SimRadio(std::shared_ptr<SimPc> pc, RadioKind kind) : pc_(std::move(pc)), kind_(kind) {}

  HResult setStateAsync(uint32_t state, std::unique_ptr<AccessOperation>& out) override {
    // The function holds its own pointer and kind, because the operation may outlive this radio
    // object.
    auto pc = pc_;
    RadioKind kind = kind_;
    out = std::make_unique<SimOperation<uint32_t>>(stuck(*pc), [pc, kind, state]() -> uint32_t {
      // Access is read when the results are taken, not when the operation starts. A refusal is
      // returned as the result, with the profile unchanged and no event, while the call itself
      // still succeeds.
      uint32_t access = accessOf(*pc);
      if (access != kAccessAllowed) return access;
      const bool on = state == kRadioOn;
      if (kind == RadioKind::wifi) {
        pc->change("wifi", [on](Json& w) {
          w["radio"] = on;
          // No connection, made or under way, may outlast its radio. Switching on again does not
          // restore it.
          if (!on) {
            w["connected"] = "";
            w.erase("connecting");
          }
        });
      } else {
        pc->change("bluetooth", [on](Json& b) { b["on"] = on; });
      }
      pc->record("radio", {{"radio", kind == RadioKind::wifi ? "wifi" : "bluetooth"}, {"on", on}});
      return kAccessAllowed;
    });
    return kOk;
  }

  HResult state(uint32_t& out) override {
    if (kind_ == RadioKind::wifi) {
      // A Wi-Fi radio with no stored state counts as on, a Bluetooth one as off.
      out = memberBool(pc_->section("wifi"), "radio").value_or(true) ? kRadioOn : kRadioOff;
      return kOk;
    }
    Json b = pc_->section("bluetooth");
    // Disabled wins over "on", so a radio with both set reports 3.
    if (memberBool(b, "disabled").value_or(false)) {
      out = 3;
    } else {
      out = memberBool(b, "on").value_or(false) ? kRadioOn : kRadioOff;
    }
    return kOk;
  }

  HResult kind(uint32_t& out) override {
    out = static_cast<uint32_t>(kind_);
    return kOk;
  }

 private:
  std::shared_ptr<SimPc> pc_;
  RadioKind kind_;
};

class SimRadioList final : public RadioList {
 public:
  SimRadioList(std::shared_ptr<SimPc> pc, std::vector<RadioKind> kinds)
      : pc_(std::move(pc)), kinds_(std::move(kinds)) {}
  HResult at(uint32_t index, std::unique_ptr<Radio>& out) override {
    if (index >= kinds_.size()) return kBadIndex;
    out = std::make_unique<SimRadio>(pc_, kinds_[index]);
    return kOk;
  }
  HResult size(uint32_t& out) override {
    out = static_cast<uint32_t>(kinds_.size());
    return kOk;
  }

 private:
  std::shared_ptr<SimPc> pc_;
  std::vector<RadioKind> kinds_;
};

class SimStatics final : public RadioStatics {
 public:
  explicit SimStatics(std::shared_ptr<SimPc> pc) : pc_(std::move(pc)) {}

  HResult radiosAsync(std::unique_ptr<RadiosOperation>& out) override {
    auto pc = pc_;
    // Listing is never stuck, whatever the profile says, so a caller can reach a radio whose state
    // change then hangs. The kinds are fixed when the results are taken, with Wi-Fi first; each
    // radio's state is still read live.
    out = std::make_unique<SimOperation<std::unique_ptr<RadioList>>>(
        false, [pc]() -> std::unique_ptr<RadioList> {
          std::vector<RadioKind> kinds;
          if (memberString(pc->section("wifi"), "adapter")) kinds.push_back(RadioKind::wifi);
          if (memberBool(pc->section("bluetooth"), "present").value_or(false)) {
            kinds.push_back(RadioKind::bluetooth);
          }
          return std::make_unique<SimRadioList>(pc, std::move(kinds));
        });
    return kOk;
  }

  HResult requestAccessAsync(std::unique_ptr<AccessOperation>& out) override {
    auto pc = pc_;
    out = std::make_unique<SimOperation<uint32_t>>(false,
                                                   [pc]() -> uint32_t { return accessOf(*pc); });
    return kOk;
  }

 private:
  std::shared_ptr<SimPc> pc_;
};

class SimRtString final : public RtString {};

}  // namespace

HResult SimRadios::className(std::unique_ptr<RtString>& out) {
  out = std::make_unique<SimRtString>();
  return kOk;
}

HResult SimRadios::statics(const RtString&, std::unique_ptr<RadioStatics>& out) {
  if (!memberBool(pc_->section("radios"), "switch").value_or(true)) return kNotRegistered;
  out = std::make_unique<SimStatics>(pc_);
  return kOk;
}

}  // namespace vsk
