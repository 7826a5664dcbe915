/*
 * Holds the table of commands and the handlers behind it. Each row ties a name to a label, a
 * needed capability and the function that runs it, and findCommand is the way from a name to its
 * row. A handler checks the parameters it takes before it reaches for an area, then calls the
 * control and words the outcome as a sentence or as data. Power changes that would cut off the
 * answer, and turning the screen off, are handed back as a followUp to be run later.
 */
#include "commands/catalogue.h"

#include <map>

#include "base/text.h"
#include "commands/params.h"
#include "commands/safe_url.h"
#include "commands/shell_open.h"
#include "commands/wording.h"
#include "version.h"

namespace vsk {

// Maps the page names a request may use to the part after "ms-settings:". An unlisted name gives
// nullptr, while "home" gives a pointer to an empty text, so callers must test the pointer and not
// the text. The map is static, which keeps the returned pointer valid after the call.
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

// Puts the sentence under "message", the key that the handlers answering with words share.
Outcome said(std::string text) {
  return done(Json{{"message", std::move(text)}});
}

// Runs the area's control, or says that the area is not there.
template <class Area, class R, class... P, class... A>
R call(Area* area, R (Area::*control)(P...), A&&... args) {
  // The one test for an absent area for the handlers that go through here; they can pass the slot
  // on as it is, even when it is nullptr.
  if (!area) return fail(kNotAvailable);
  // R comes from the control itself, so the same helper serves controls that give nothing, a Json
  // or a name. The arguments are deduced apart from the control's parameters, which lets a plain
  // std::string go to a const reference.
  return (area->*control)(std::forward<A>(args)...);
}

// The on/off commands: one flag, one control, a sentence for each position.
template <class Area>
Result<Outcome> flag(Area* area, const Json& p, std::string_view key,
                     Result<void> (Area::*control)(bool), const char* onText, const char* offText) {
  // The flag is read before the area is touched, so a bad parameter is reported as such even where
  // the area is absent.
  VSK_TRY(on, pBool(p, key));
  VSK_CHECK(call(area, control, on));
  return said(on ? onText : offText);
}

// The commands without parameters whose control gives nothing back.
template <class Area>
Result<Outcome> act(Area* area, Result<void> (Area::*control)(), const char* text) {
  VSK_CHECK(call(area, control));
  return said(text);
}

// The PC goes to sleep only after the answer has gone out, so that the answer
// reaches the website or the app first.
Outcome suspendAfterAnswer(const Deps& d, bool hibernate) {
  Outcome o = said(hibernate ? "The PC is hibernating" : "The PC is going to sleep");
  // Runs after this function has returned, so it holds the addresses of the clock and the power
  // object instead of a reference to d; both objects must still exist then. This is d.power and
  // not the slot in d.areas, so an absent power area does not refuse sleep or hibernation.
  o.followUp = [clock = &d.clock, power = &d.power, hibernate] {
    clock->sleepFor(std::chrono::milliseconds(1500));
    power->suspend(hibernate);
  };
  return o;
}

Result<Outcome> shutdownOrRestart(const Deps& d, const Json& p, bool restart) {
  // Seconds, up to one hour, and 30 when the request names no delay.
  VSK_TRY(delay, pInt(p, "delay", 0, 3600, 30));
  VSK_CHECK(call(d.areas.power, &PowerCommands::ctlShutdown, static_cast<int>(delay), restart));
  // Recorded only after the control has succeeded, so that a refused request does not count as a
  // planned shutdown.
  d.shutdown.record(restart ? "restart" : "shutdown", delay);
  // With no delay there is no time to name, so the sentence speaks of the present.
  if (delay == 0) return said(restart ? "The PC is restarting" : "The PC is shutting down");
  return said(std::string("The PC will ") + (restart ? "restart" : "shut down") + " in " +
              humanDelay(delay));
}

Result<Outcome> statusRefresh(const Deps&, const Json&) {
  return done(Json::object());  // the caller attaches a fresh status anyway
}

Result<Outcome> volumeSet(const Deps& d, const Json& p) {
  VSK_TRY(level, pInt(p, "level", 0, 100));
  // The bounds given to pInt fit an int, so the cast loses nothing; the same holds for the other
  // casts of checked numbers in these handlers.
  VSK_CHECK(call(d.areas.audio, &AudioCommands::ctlVolumeSet, static_cast<int>(level)));
  return said("Volume set to " + std::to_string(level) + "%");
}

Result<Outcome> volumeStep(const Deps& d, const Json& p) {
  // A relative change, down or up by at most 50; the answer is an empty object without a sentence.
  VSK_TRY(delta, pInt(p, "delta", -50, 50));
  VSK_CHECK(call(d.areas.audio, &AudioCommands::ctlVolumeStep, static_cast<int>(delta)));
  return done(Json::object());
}

Result<Outcome> volumeMute(const Deps& d, const Json& p) {
  return flag(d.areas.audio, p, "mute", &AudioCommands::ctlVolumeMute, "Sound muted",
              "Sound unmuted");
}

Result<Outcome> audioOutput(const Deps& d, const Json& p) {
  std::string id = pStr(p, "id", 300);
  // Refused here, so that the audio area is never asked for a device without an id.
  if (id.empty()) return fail("choose an audio device");
  VSK_CHECK(call(d.areas.audio, &AudioCommands::ctlAudioOutput, id));
  return said("Sound output changed");
}

Result<Outcome> brightnessSet(const Deps& d, const Json& p) {
  VSK_TRY(level, pInt(p, "level", 0, 100));
  VSK_TRY(monitor, pInt(p, "monitor", -1, 16, -1));  // -1: every screen
  VSK_CHECK(call(d.areas.brightness, &BrightnessCommands::ctlBrightnessSet, static_cast<int>(level),
                 static_cast<int>(monitor)));
  return said("Brightness set to " + std::to_string(level) + "%");
}

Result<Outcome> wifiScan(const Deps& d, const Json&) {
  VSK_TRY(networks, call(d.areas.wifi, &WifiCommands::ctlWifiScan));
  // The list is wrapped under a name of its own because a result is an object, as in appsList.
  return done(Json{{"networks", networks}});
}

Result<Outcome> wifiConnect(const Deps& d, const Json& p) {
  // 32 bytes is the longest name a Wi-Fi network can have.
  std::string ssid = pStr(p, "ssid", 32);
  std::string password = pStr(p, "password", 63);
  if (ssid.empty()) return fail("choose a Wi-Fi network");
  // No password is an open network; Wi-Fi passphrases are 8 to 63 bytes.
  if (!password.empty() && password.size() < 8)
    return fail("Wi-Fi passwords have at least 8 characters");
  VSK_CHECK(call(d.areas.wifi, &WifiCommands::ctlWifiConnect, ssid, password));
  return said("Connected to " + ssid);
}

Result<Outcome> wifiDisconnect(const Deps& d, const Json&) {
  return act(d.areas.wifi, &WifiCommands::ctlWifiDisconnect, "Wi-Fi disconnected");
}

Result<Outcome> wifiRadio(const Deps& d, const Json& p) {
  return flag(d.areas.wifi, p, "on", &WifiCommands::ctlWifiRadio, "Wi-Fi turned on",
              "Wi-Fi turned off");
}

Result<Outcome> ethernetSet(const Deps& d, const Json& p) {
  std::string adapter = pStr(p, "adapter", 120);
  // Without either there is nothing to switch: one sentence says what to choose.
  auto on = memberBool(p, "on");
  if (!on || adapter.empty()) return fail("choose a network adapter");
  VSK_CHECK(call(d.areas.ethernet, &EthernetCommands::ctlEthernetSet, adapter, *on));
  // The sentence opens with the adapter's name as the request gave it, for example "Ethernet 2
  // turned off".
  return said(adapter + (*on ? " turned on" : " turned off"));
}

Result<Outcome> bluetoothRadio(const Deps& d, const Json& p) {
  return flag(d.areas.bluetooth, p, "on", &BluetoothCommands::ctlBluetoothRadio,
              "Bluetooth turned on", "Bluetooth turned off");
}

Result<Outcome> displayTimeout(const Deps& d, const Json& p) {
  VSK_TRY(ac, pInt(p, "ac", 0, 300));
  VSK_TRY(dc, pInt(p, "dc", 0, 300, ac));  // on battery as plugged in, unless said
  // A request with only ac 10 arrives here as 10 and 10, one with dc 5 as well as 10 and 5.
  VSK_CHECK(call(d.areas.power, &PowerCommands::ctlDisplayTimeout, static_cast<int>(ac),
                 static_cast<int>(dc)));
  return said("Screen timeout changed");
}

Result<Outcome> appsList(const Deps& d, const Json&) {
  VSK_TRY(apps, call(d.areas.apps, &AppsCommands::ctlApps));
  return done(Json{{"apps", apps}});
}

Result<Outcome> batteryHealth(const Deps& d, const Json&) {
  VSK_TRY(health, call(d.areas.power, &PowerCommands::ctlBatteryHealth));
  // Starts from an empty object, so the result is an object even when the control gives something
  // else. The members of the health report land at the top level and not under a key, unlike the
  // lists of networks and apps.
  Json result = Json::object();
  if (health.is_object()) result.update(health);
  return done(result);
}

Result<Outcome> openSettings(const Deps& d, const Json& p) {
  const std::string* page = settingsPage(pStr(p, "page", 20));
  if (!page) return fail("unknown settings page");
  // Only text from the table enters the address, never the request's own. "home" leaves
  // "ms-settings:" alone, and "wifi" gives "ms-settings:network-wifi".
  VSK_CHECK(openURL(d.shell, "ms-settings:" + *page));
  return said("Settings opened on the PC");
}

Result<Outcome> openTaskmgr(const Deps& d, const Json&) {
  // A fixed program name goes through the same opener as addresses do; nothing of the request is
  // part of it.
  VSK_CHECK(openURL(d.shell, "taskmgr.exe"));
  return said("Task Manager opened on the PC");
}

Result<Outcome> powerLock(const Deps& d, const Json&) {
  return act(d.areas.power, &PowerCommands::ctlLock, "PC locked");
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
  // The result is kept instead of being checked at once, because the record below has to be
  // cleared on failure too. An early return here would leave a shutdown on record after a failed
  // cancel.
  auto r = call(d.areas.power, &PowerCommands::ctlCancelShutdown);
  d.shutdown.clear();  // whether or not Windows had one planned
  if (!r) return fail(r.error());
  return said("Shutdown cancelled");
}

Result<Outcome> mediaKey(const Deps& d, const Json& p) {
  // Serves both as the list of accepted keys and as the sentence for each, so a new key needs just
  // one entry here, provided that the control knows it.
  static const std::map<std::string, std::string> keys{{"playpause", "Play / pause"},
                                                       {"next", "Next track"},
                                                       {"prev", "Previous track"},
                                                       {"stop", "Stopped"}};
  std::string key = pStr(p, "key", 10);
  auto it = keys.find(key);
  if (it == keys.end()) return fail("unknown media key");
  VSK_CHECK(call(d.areas.desktop, &DesktopCommands::ctlMediaKey, key));
  return said(it->second);
}

Result<Outcome> micMute(const Deps& d, const Json& p) {
  return flag(d.areas.audio, p, "mute", &AudioCommands::ctlMicMute, "Microphone muted",
              "Microphone on");
}

// Off only after the answer has gone out, so that it reaches the page first.
Result<Outcome> displayOff(const Deps& d, const Json&) {
  Outcome o = said("Screen turned off (moving the mouse turns it on)");
  // Captures pointers for the same reason as suspendAfterAnswer, and likewise uses d.power, so it
  // works without the power area.
  o.followUp = [clock = &d.clock, power = &d.power] {
    clock->sleepFor(std::chrono::milliseconds(800));
    power->monitorOff();
  };
  return o;
}

Result<Outcome> themeSet(const Deps& d, const Json& p) {
  // Five bytes are enough for "light", the longer of the two accepted words.
  std::string mode = pStr(p, "mode", 5);
  if (mode != "dark" && mode != "light") return fail("choose dark or light");
  // Only the two words get this far, so anything but "dark" means light.
  VSK_CHECK(call(d.areas.desktop, &DesktopCommands::ctlTheme, mode == "dark"));
  return said("Windows is now in " + mode + " mode");
}

Result<Outcome> pcFind(const Deps& d, const Json& p) {
  // Between 5 and 60 seconds, and 15 when the request gives none.
  VSK_TRY(seconds, pInt(p, "seconds", 5, 60, 15));
  VSK_CHECK(call(d.areas.alarm, &AlarmCommands::ctlFind, static_cast<int>(seconds)));
  return said("Playing a loud sound on the PC for " + std::to_string(seconds) + " seconds");
}

Result<Outcome> messageShow(const Deps& d, const Json& p) {
  // A UTF-8 character takes at most four bytes, so 300 characters always fit in 1200 and the byte
  // limit does not shorten them. Trimming comes before the tests below, so a message of blanks
  // counts as empty.
  std::string text = trim(pStr(p, "text", 1200));
  if (text.empty() || countChars(text) > 300)
    return fail("write a message of up to 300 characters");
  // The name can be empty; the title then says "Message from your account".
  std::string user = d.store.getState().UserName;
  std::string title = "Message from " + (user.empty() ? std::string("your account") : user) + " (" +
                      kSiteName + ")";
  // ctlMessage returns no Result, so call() could not carry the refusal and the area is tested by
  // hand. The task takes copies of the pointer, title and text because it can outlast this call;
  // the desktop object itself must live until the message is closed.
  DesktopCommands* desktop = d.areas.desktop;
  if (!desktop) return fail(kNotAvailable);
  // The message stays on screen until it is closed; the answer does not wait for that.
  d.spawn([desktop, title, text] { desktop->ctlMessage(title, text); });
  return said("Message shown on the PC");
}

Result<Outcome> urlOpen(const Deps& d, const Json& p) {
  std::string url = pStr(p, "url", 500);
  // Has to come before openURL, which also starts programs and opens settings pages for the
  // handlers above; without this test a request could reach those as well.
  if (!safeURL(url)) return fail("only normal http/https web addresses can be opened");
  VSK_CHECK(openURL(d.shell, url));
  return said("Link opened on the PC");
}

Result<Outcome> clipboardSet(const Deps& d, const Json& p) {
  // Limited in characters, not bytes; the byte cut only bounds the work.
  std::string text = pStr(p, "text", 20000);
  // 5000 characters of four bytes make 20000, so a text within the limit is not shortened by the
  // cut above.
  size_t n = countChars(text);
  // The text is not trimmed as a message is: blanks alone are valid clipboard content, and only an
  // empty text is refused.
  if (n == 0 || n > 5000) return fail("text must be 1 to 5000 characters");
  VSK_CHECK(call(d.areas.clipboard, &ClipboardCommands::ctlClipboard, text));
  return said("Text copied \u2014 press Ctrl+V on the PC to paste it");
}

Result<Outcome> appClose(const Deps& d, const Json& p) {
  // The upper bound is the largest 32-bit int, which keeps the cast below from overflowing; the
  // lower one leaves out 0 and negative numbers.
  VSK_TRY(pid, pInt(p, "pid", 1, 2147483647));
  // The control gives back the app's name, which the request does not carry, for use in the
  // sentence.
  VSK_TRY(name, call(d.areas.apps, &AppsCommands::ctlCloseApp, static_cast<int>(pid)));
  return said("Asked " + name + " to close");
}

Result<Outcome> recycleEmpty(const Deps& d, const Json&) {
  return act(d.areas.desktop, &DesktopCommands::ctlEmptyRecycle, "Recycle Bin emptied");
}

// commandLabels() lists them in this order.
constexpr Command kCatalogue[] = {
    {.name = "status.refresh",
     .label = "Refresh status",
     .cap = "status",
     .quiet = true,
     .loggedLocally = false,
     .run = statusRefresh},
    {.name = "volume.set", .label = "Set volume", .cap = "volume", .run = volumeSet},
    {.name = "volume.step", .label = "Change volume", .cap = "volume", .run = volumeStep},
    {.name = "volume.mute", .label = "Mute / unmute", .cap = "volume", .run = volumeMute},
    {.name = "audio.output",
     .label = "Change sound output",
     .cap = "audio_out",
     .run = audioOutput},
    {.name = "brightness.set",
     .label = "Set brightness",
     .cap = "brightness",
     .run = brightnessSet},
    {.name = "wifi.scan",
     .label = "Scan Wi-Fi networks",
     .cap = "wifi",
     .quiet = true,
     .loggedLocally = false,
     .run = wifiScan},
    {.name = "wifi.connect", .label = "Connect to Wi-Fi", .cap = "wifi", .run = wifiConnect},
    {.name = "wifi.disconnect", .label = "Disconnect Wi-Fi", .cap = "wifi", .run = wifiDisconnect},
    {.name = "wifi.radio", .label = "Wi-Fi on / off", .cap = "wifi_radio", .run = wifiRadio},
    {.name = "ethernet.set", .label = "Ethernet on / off", .cap = "ethernet", .run = ethernetSet},
    {.name = "bluetooth.radio",
     .label = "Bluetooth on / off",
     .cap = "bluetooth",
     .run = bluetoothRadio},
    {.name = "display.timeout", .label = "Screen timeout", .cap = "timeout", .run = displayTimeout},
    {.name = "apps.list",
     .label = "List running apps",
     .cap = "apps",
     .quiet = true,
     .loggedLocally = false,
     .run = appsList},
    {.name = "battery.health",
     .label = "Battery health",
     .cap = "battery",
     .quiet = true,
     .run = batteryHealth},
    {.name = "open.settings", .label = "Open Windows Settings", .cap = "open", .run = openSettings},
    {.name = "open.taskmgr", .label = "Open Task Manager", .cap = "open", .run = openTaskmgr},
    {.name = "power.lock", .label = "Lock PC", .cap = "power", .run = powerLock},
    {.name = "power.sleep",
     .label = "Sleep",
     .cap = "power",
     .confirmed = true,
     .settles = false,
     .run = powerSleep},
    {.name = "power.hibernate",
     .label = "Hibernate",
     .cap = "hibernate",
     .confirmed = true,
     .settles = false,
     .run = powerHibernate},
    {.name = "power.restart",
     .label = "Restart",
     .cap = "power",
     .confirmed = true,
     .settles = false,
     .run = powerRestart},
    {.name = "power.shutdown",
     .label = "Shut down",
     .cap = "power",
     .confirmed = true,
     .settles = false,
     .run = powerShutdown},
    {.name = "power.cancel", .label = "Cancel shutdown", .cap = "power", .run = powerCancel},
    {.name = "media.key", .label = "Media control", .cap = "media", .run = mediaKey},
    {.name = "mic.mute", .label = "Microphone mute", .cap = "mic", .run = micMute},
    {.name = "display.off", .label = "Turn screen off", .cap = "display_off", .run = displayOff},
    {.name = "theme.set", .label = "Dark / light mode", .cap = "theme", .run = themeSet},
    {.name = "pc.find", .label = "Find my PC (sound)", .cap = "find", .run = pcFind},
    {.name = "message.show", .label = "Show a message", .cap = "message", .run = messageShow},
    {.name = "url.open", .label = "Open a web link", .cap = "url", .run = urlOpen},
    {.name = "clipboard.set",
     .label = "Send text to clipboard",
     .cap = "clipboard",
     .run = clipboardSet},
    {.name = "app.close", .label = "Close an app", .cap = "apps", .run = appClose},
    {.name = "recycle.empty", .label = "Empty Recycle Bin", .cap = "recycle", .run = recycleEmpty},
};

// Refused by the dispatcher before anything runs.
constexpr Command kUnknown{.name = "", .label = "", .cap = "power"};

}  // namespace

// The view covers a constant table that lives as long as the program, so callers may keep it and
// pointers to its rows.
std::span<const Command> catalogue() {
  return kCatalogue;
}

// Compares whole names with case, so "Volume.Set" is not found. An empty name finds nothing
// either, since kUnknown is not a row of the table; nullptr is the sign of an unknown command.
const Command* findCommand(std::string_view name) {
  for (const Command& c : kCatalogue) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Lets a caller that needs a Command go on with a row when findCommand gives nullptr. The row has
// no function to run, so it must not be executed.
const Command& unknownCommand() {
  return kUnknown;
}

// An unknown name gives "power", the same answer as for "power.lock", so use findCommand to learn
// whether a command exists.
std::string capFor(std::string_view command) {
  const Command* c = findCommand(command);
  return std::string(c ? c->cap : kUnknown.cap);
}

}  // namespace vsk
