// Controls that do nothing but check what the commands hand them: every value
// within the range its command reads, every text valid UTF-8 within its limit.
// Also a desktop and power that only check and record nothing.
#pragma once

#include <string>

#include "commands/params.h"
#include "os/ports.h"
#include "promise.h"
#include "unit/every_area.h"

namespace vsk::fuzz {

// Stands in for the device while commands are fuzzed: a value arriving at a control is tested
// against fixed limits, the verdict goes to promise with a short label, and the control then
// reports success so that the command runs on to its end. Queries answer with small fixed data
// instead. The classes add no fields of their own, so calls may come in any order. Numeric limits
// include both ends: a volume of 0 or 100 passes, 101 does not.
inline bool within(int64_t v, int64_t lo, int64_t hi) {
  return v >= lo && v <= hi;
}
// Limits count bytes, not characters: "é" takes two of them. A minimum of 1 is what rejects empty
// text.
inline bool textWithin(const std::string& s, size_t minBytes, size_t maxBytes) {
  return s.size() >= minBytes && s.size() <= maxBytes && isUtf8(s);
}

class CheckingControls final : public test::EveryArea {
 public:
  Result<void> ctlVolumeSet(int l) override { return check(within(l, 0, 100), "volume level"); }
  Result<void> ctlVolumeStep(int d) override { return check(within(d, -50, 50), "volume step"); }
  Result<void> ctlVolumeMute(bool) override { return {}; }
  Result<void> ctlAudioOutput(const std::string& id) override {
    return check(textWithin(id, 1, 300), "audio device id");
  }
  Result<void> ctlBrightnessSet(int l, int m) override {
    // -1 is a legal second argument here, so the lower bound must not be raised to 0.
    return check(within(l, 0, 100) && within(m, -1, 16), "brightness");
  }
  Result<Json> ctlWifiScan() override { return Json::array({{{"ssid", "Home"}}}); }
  Result<void> ctlWifiConnect(const std::string& ssid, const std::string& pw) override {
    // An empty password passes, but one of 1 to 7 bytes does not. The 32 and 63 are byte limits,
    // as in Wi-Fi itself.
    return check(textWithin(ssid, 1, 32) && (pw.empty() || textWithin(pw, 8, 63)), "wifi");
  }
  Result<void> ctlWifiDisconnect() override { return {}; }
  Result<void> ctlWifiRadio(bool) override { return {}; }
  Result<void> ctlEthernetSet(const std::string& adapter, bool) override {
    return check(textWithin(adapter, 1, 120), "ethernet adapter");
  }
  Result<void> ctlBluetoothRadio(bool) override { return {}; }
  Result<void> ctlDisplayTimeout(int ac, int dc) override {
    return check(within(ac, 0, 300) && within(dc, 0, 300), "display timeout");
  }
  Result<Json> ctlApps() override { return Json::array({{{"pid", 42}, {"name", "Notepad"}}}); }
  Result<Json> ctlBatteryHealth() override { return Json{{"wear", 12}}; }
  Result<void> ctlLock() override { return {}; }
  Result<void> ctlShutdown(int delay, bool) override {
    return check(within(delay, 0, 3600), "shutdown delay");
  }
  Result<void> ctlCancelShutdown() override { return {}; }
  Result<void> ctlMediaKey(const std::string& key) override {
    return check(key == "playpause" || key == "next" || key == "prev" || key == "stop",
                 "media key");
  }
  Result<void> ctlMicMute(bool) override { return {}; }
  Result<void> ctlTheme(bool) override { return {}; }
  Result<void> ctlFind(int s) override { return check(within(s, 5, 60), "find seconds"); }
  void ctlMessage(const std::string& title, const std::string& text) override {
    // Both limits agree: 300 characters of at most 4 UTF-8 bytes make 1200. The title may be empty
    // and has no length limit.
    promise(isUtf8(title) && textWithin(text, 1, 1200) && countChars(text) <= 300, "message");
  }
  Result<void> ctlClipboard(const std::string& text) override {
    // Counted in characters with no byte limit, so 5000 four-byte characters, 20000 bytes, still
    // pass.
    const size_t n = countChars(text);
    return check(isUtf8(text) && n >= 1 && n <= 5000, "clipboard text");
  }
  Result<std::string> ctlCloseApp(int pid) override {
    // Calls promise directly because check yields a Result without a value, while this control
    // must return a name.
    promise(pid >= 1, "app pid");
    return std::string("Notepad");
  }
  Result<void> ctlEmptyRecycle() override { return {}; }

 private:
  // Success is returned whatever kept says; a broken limit is reported through promise alone,
  // never as an error Result.
  static Result<void> check(bool kept, const char* what) {
    promise(kept, what);
    return {};
  }
};

// Opens nothing; what it is asked to open must be a text a shell can take.
class CheckingDesktop final : public ShellPort {
 public:
  std::unique_ptr<Process> startProcess(const std::string&,
                                        const std::vector<std::string>&) override {
    return nullptr;
  }
  ShellResult shellExec(const std::string&, const std::string& target, const std::string&,
                        int) override {
    // The 600 is in bytes, and only the target is checked; the other arguments are ignored.
    promise(!target.empty() && isUtf8(target) && target.size() <= 600, "shell target");
    return {true, 42};
  }
};

class QuietPower final : public PowerPort {
 public:
  void suspend(bool) override {}
  void monitorOff() override {}
  bool hibernateAllowed() override { return true; }
};

}  // namespace vsk::fuzz
