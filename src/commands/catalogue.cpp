#include "commands/catalogue.h"

#include <map>

#include "base/text.h"
#include "commands/params.h"
#include "commands/safe_url.h"
#include "commands/wording.h"
#include "controls/desktop_actions.h"
#include "version.h"

namespace vsk {

const std::string* settingsPage(const std::string& page) {
  static const std::map<std::string, std::string> pages{
      {"home", ""},
      {"network", "network-status"},
      {"wifi", "network-wifi"},
      {"bluetooth", "bluetooth"},
      {"display", "display"},
      {"sound", "sound"},
      {"power", "powersleep"},
      {"battery", "batterysaver"},
      {"update", "windowsupdate"},
      {"apps", "appsfeatures"},
      {"about", "about"},
      {"privacy", "privacy"},
  };
  auto it = pages.find(page);
  return it == pages.end() ? nullptr : &it->second;
}

namespace {

using Deps = DispatcherDeps;

Outcome done(Json result) {
  return Outcome{std::move(result), {}};
}

Outcome said(std::string text) {
  return done(Json{{"message", std::move(text)}});
}

// The on/off commands: one flag, one control, a sentence for each position.
Result<Outcome> flag(const Deps& d, const Json& p, std::string_view key,
                     Result<void> (Controls::*control)(bool), const char* onText,
                     const char* offText) {
  VSK_TRY(on, pBool(p, key));
  VSK_CHECK((d.controls.*control)(on));
  return said(on ? onText : offText);
}

// The commands without parameters whose control gives nothing back.
Result<Outcome> act(const Deps& d, Result<void> (Controls::*control)(), const char* text) {
  VSK_CHECK((d.controls.*control)());
  return said(text);
}

// The PC goes to sleep only after the answer has gone out, so that the answer
// reaches the website or the app first.
Outcome suspendAfterAnswer(const Deps& d, bool hibernate) {
  Outcome o = said(hibernate ? "The PC is hibernating" : "The PC is going to sleep");
  o.followUp = [clock = &d.clock, power = &d.power, hibernate] {
    clock->sleepFor(std::chrono::milliseconds(1500));
    power->suspend(hibernate);
  };
  return o;
}

Result<Outcome> shutdownOrRestart(const Deps& d, const Json& p, bool restart) {
  VSK_TRY(delay, pInt(p, "delay", 0, 3600, 30));
  VSK_CHECK(d.controls.ctlShutdown(static_cast<int>(delay), restart));
  d.plan.record(restart ? "restart" : "shutdown", delay);
  if (delay == 0) return said(restart ? "The PC is restarting" : "The PC is shutting down");
  return said(std::string("The PC will ") + (restart ? "restart" : "shut down") + " in " +
              humanDelay(delay));
}

Result<Outcome> statusRefresh(const Deps&, const Json&) {
  return done(Json::object());  // the caller attaches a fresh status anyway
}

Result<Outcome> volumeSet(const Deps& d, const Json& p) {
  VSK_TRY(level, pInt(p, "level", 0, 100));
  VSK_CHECK(d.controls.ctlVolumeSet(static_cast<int>(level)));
  return said("Volume set to " + std::to_string(level) + "%");
}

Result<Outcome> volumeStep(const Deps& d, const Json& p) {
  VSK_TRY(delta, pInt(p, "delta", -50, 50));
  VSK_CHECK(d.controls.ctlVolumeStep(static_cast<int>(delta)));
  return done(Json::object());
}

Result<Outcome> volumeMute(const Deps& d, const Json& p) {
  return flag(d, p, "mute", &Controls::ctlVolumeMute, "Sound muted", "Sound unmuted");
}

Result<Outcome> audioOutput(const Deps& d, const Json& p) {
  std::string id = pStr(p, "id", 300);
  if (id.empty()) return fail("choose an audio device");
  VSK_CHECK(d.controls.ctlAudioOutput(id));
  return said("Sound output changed");
}

Result<Outcome> brightnessSet(const Deps& d, const Json& p) {
  VSK_TRY(level, pInt(p, "level", 0, 100));
  VSK_TRY(monitor, pInt(p, "monitor", -1, 16, -1));  // -1: every screen
  VSK_CHECK(d.controls.ctlBrightnessSet(static_cast<int>(level), static_cast<int>(monitor)));
  return said("Brightness set to " + std::to_string(level) + "%");
}

Result<Outcome> wifiScan(const Deps& d, const Json&) {
  VSK_TRY(networks, d.controls.ctlWifiScan());
  return done(Json{{"networks", networks}});
}

Result<Outcome> wifiConnect(const Deps& d, const Json& p) {
  std::string ssid = pStr(p, "ssid", 32);
  std::string password = pStr(p, "password", 63);
  if (ssid.empty()) return fail("choose a Wi-Fi network");
  // No password is an open network; Wi-Fi passphrases are 8 to 63 bytes.
  if (!password.empty() && password.size() < 8)
    return fail("Wi-Fi passwords have at least 8 characters");
  VSK_CHECK(d.controls.ctlWifiConnect(ssid, password));
  return said("Connected to " + ssid);
}

Result<Outcome> wifiDisconnect(const Deps& d, const Json&) {
  return act(d, &Controls::ctlWifiDisconnect, "Wi-Fi disconnected");
}

Result<Outcome> wifiRadio(const Deps& d, const Json& p) {
  return flag(d, p, "on", &Controls::ctlWifiRadio, "Wi-Fi turned on", "Wi-Fi turned off");
}

Result<Outcome> ethernetSet(const Deps& d, const Json& p) {
  std::string adapter = pStr(p, "adapter", 120);
  // Without either there is nothing to switch: one sentence says what to choose.
  auto on = memberBool(p, "on");
  if (!on || adapter.empty()) return fail("choose a network adapter");
  VSK_CHECK(d.controls.ctlEthernetSet(adapter, *on));
  return said(adapter + (*on ? " turned on" : " turned off"));
}

Result<Outcome> bluetoothRadio(const Deps& d, const Json& p) {
  return flag(d, p, "on", &Controls::ctlBluetoothRadio, "Bluetooth turned on",
              "Bluetooth turned off");
}

Result<Outcome> displayTimeout(const Deps& d, const Json& p) {
  VSK_TRY(ac, pInt(p, "ac", 0, 300));
  VSK_TRY(dc, pInt(p, "dc", 0, 300, ac));  // on battery as plugged in, unless said
  VSK_CHECK(d.controls.ctlDisplayTimeout(static_cast<int>(ac), static_cast<int>(dc)));
  return said("Screen timeout changed");
}

Result<Outcome> appsList(const Deps& d, const Json&) {
  VSK_TRY(apps, d.controls.ctlApps());
  return done(Json{{"apps", apps}});
}

Result<Outcome> batteryHealth(const Deps& d, const Json&) {
  VSK_TRY(health, d.controls.ctlBatteryHealth());
  Json result = Json::object();
  if (health.is_object()) result.update(health);
  return done(result);
}

Result<Outcome> openSettings(const Deps& d, const Json& p) {
  const std::string* page = settingsPage(pStr(p, "page", 20));
  if (!page) return fail("unknown settings page");
  VSK_CHECK(openURL(d.desktop, "ms-settings:" + *page));
  return said("Settings opened on the PC");
}

Result<Outcome> openTaskmgr(const Deps& d, const Json&) {
  VSK_CHECK(openURL(d.desktop, "taskmgr.exe"));
  return said("Task Manager opened on the PC");
}

Result<Outcome> powerLock(const Deps& d, const Json&) {
  return act(d, &Controls::ctlLock, "PC locked");
}

Result<Outcome> powerSleep(const Deps& d, const Json&) {
  return suspendAfterAnswer(d, false);
}

Result<Outcome> powerHibernate(const Deps& d, const Json&) {
  return suspendAfterAnswer(d, true);
}

Result<Outcome> powerRestart(const Deps& d, const Json& p) {
  return shutdownOrRestart(d, p, true);
}

Result<Outcome> powerShutdown(const Deps& d, const Json& p) {
  return shutdownOrRestart(d, p, false);
}

Result<Outcome> powerCancel(const Deps& d, const Json&) {
  auto r = d.controls.ctlCancelShutdown();
  d.plan.clear();  // whether or not Windows had one planned
  if (!r) return fail(r.error());
  return said("Shutdown cancelled");
}

Result<Outcome> mediaKey(const Deps& d, const Json& p) {
  static const std::map<std::string, std::string> keys{{"playpause", "Play / pause"},
                                                       {"next", "Next track"},
                                                       {"prev", "Previous track"},
                                                       {"stop", "Stopped"}};
  std::string key = pStr(p, "key", 10);
  auto it = keys.find(key);
  if (it == keys.end()) return fail("unknown media key");
  VSK_CHECK(d.controls.ctlMediaKey(key));
  return said(it->second);
}

Result<Outcome> micMute(const Deps& d, const Json& p) {
  return flag(d, p, "mute", &Controls::ctlMicMute, "Microphone muted", "Microphone on");
}

// Off only after the answer has gone out, so that it reaches the page first.
Result<Outcome> displayOff(const Deps& d, const Json&) {
  Outcome o = said("Screen turned off (moving the mouse turns it on)");
  o.followUp = [clock = &d.clock, power = &d.power] {
    clock->sleepFor(std::chrono::milliseconds(800));
    power->monitorOff();
  };
  return o;
}

Result<Outcome> themeSet(const Deps& d, const Json& p) {
  std::string mode = pStr(p, "mode", 5);
  if (mode != "dark" && mode != "light") return fail("choose dark or light");
  VSK_CHECK(d.controls.ctlTheme(mode == "dark"));
  return said("Windows is now in " + mode + " mode");
}

Result<Outcome> pcFind(const Deps& d, const Json& p) {
  VSK_TRY(seconds, pInt(p, "seconds", 5, 60, 15));
  VSK_CHECK(d.controls.ctlFind(static_cast<int>(seconds)));
  return said("Playing a loud sound on the PC for " + std::to_string(seconds) + " seconds");
}

Result<Outcome> messageShow(const Deps& d, const Json& p) {
  std::string text = trim(pStr(p, "text", 1200));
  if (text.empty() || countChars(text) > 300)
    return fail("write a message of up to 300 characters");
  std::string user = d.store.getState().UserName;
  std::string title = "Message from " + (user.empty() ? std::string("your account") : user) + " (" +
                      kSiteName + ")";
  // The message stays on screen until it is closed; the answer does not wait for that.
  d.spawn([ctl = &d.controls, title, text] { ctl->ctlMessage(title, text); });
  return said("Message shown on the PC");
}

Result<Outcome> urlOpen(const Deps& d, const Json& p) {
  std::string url = pStr(p, "url", 500);
  if (!safeURL(url)) return fail("only normal http/https web addresses can be opened");
  VSK_CHECK(openURL(d.desktop, url));
  return said("Link opened on the PC");
}

Result<Outcome> clipboardSet(const Deps& d, const Json& p) {
  // Limited in characters, not bytes; the byte cut only bounds the work.
  std::string text = pStr(p, "text", 20000);
  size_t n = countChars(text);
  if (n == 0 || n > 5000) return fail("text must be 1 to 5000 characters");
  VSK_CHECK(d.controls.ctlClipboard(text));
  return said("Text copied \u2014 press Ctrl+V on the PC to paste it");
}

Result<Outcome> appClose(const Deps& d, const Json& p) {
  VSK_TRY(pid, pInt(p, "pid", 1, 2147483647));
  VSK_TRY(name, d.controls.ctlCloseApp(static_cast<int>(pid)));
  return said("Asked " + name + " to close");
}

Result<Outcome> recycleEmpty(const Deps& d, const Json&) {
  return act(d, &Controls::ctlEmptyRecycle, "Recycle Bin emptied");
}

// commandLabels() lists them in this order.
constexpr Command kCatalogue[] = {
    {"status.refresh", "Refresh status", statusRefresh},
    {"volume.set", "Set volume", volumeSet},
    {"volume.step", "Change volume", volumeStep},
    {"volume.mute", "Mute / unmute", volumeMute},
    {"audio.output", "Change sound output", audioOutput},
    {"brightness.set", "Set brightness", brightnessSet},
    {"wifi.scan", "Scan Wi-Fi networks", wifiScan},
    {"wifi.connect", "Connect to Wi-Fi", wifiConnect},
    {"wifi.disconnect", "Disconnect Wi-Fi", wifiDisconnect},
    {"wifi.radio", "Wi-Fi on / off", wifiRadio},
    {"ethernet.set", "Ethernet on / off", ethernetSet},
    {"bluetooth.radio", "Bluetooth on / off", bluetoothRadio},
    {"display.timeout", "Screen timeout", displayTimeout},
    {"apps.list", "List running apps", appsList},
    {"battery.health", "Battery health", batteryHealth},
    {"open.settings", "Open Windows Settings", openSettings},
    {"open.taskmgr", "Open Task Manager", openTaskmgr},
    {"power.lock", "Lock PC", powerLock},
    {"power.sleep", "Sleep", powerSleep},
    {"power.hibernate", "Hibernate", powerHibernate},
    {"power.restart", "Restart", powerRestart},
    {"power.shutdown", "Shut down", powerShutdown},
    {"power.cancel", "Cancel shutdown", powerCancel},
    {"media.key", "Media control", mediaKey},
    {"mic.mute", "Microphone mute", micMute},
    {"display.off", "Turn screen off", displayOff},
    {"theme.set", "Dark / light mode", themeSet},
    {"pc.find", "Find my PC (sound)", pcFind},
    {"message.show", "Show a message", messageShow},
    {"url.open", "Open a web link", urlOpen},
    {"clipboard.set", "Send text to clipboard", clipboardSet},
    {"app.close", "Close an app", appClose},
    {"recycle.empty", "Empty Recycle Bin", recycleEmpty},
};

}  // namespace

std::span<const Command> catalogue() {
  return kCatalogue;
}

const Command* findCommand(std::string_view name) {
  for (const Command& c : kCatalogue) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace vsk
