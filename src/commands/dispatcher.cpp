#include "commands/dispatcher.h"

#include <map>

#include "base/text.h"
#include "commands/labels.h"
#include "commands/params.h"
#include "commands/safe_url.h"
#include "commands/wording.h"
#include "version.h"

namespace vsk {
namespace {

Json message(std::string text) {
  return Json{{"message", std::move(text)}};
}

bool needsConfirmation(const std::string& source, const std::string& command) {
  return source == kFromWebsite && command.starts_with("power.") && command != "power.cancel" &&
         command != "power.lock";
}

}  // namespace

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

Result<Outcome> Dispatcher::execute(const std::string& source, const std::string& command,
                                    const Json& params) {
  const Json p = params.is_object() ? params : Json::object();
  auto label = labelFor(command);
  if (!label) return fail("this action is not allowed");
  if (!d_.caps.hasCap(capFor(command))) return fail("this PC does not support that control");
  if (needsConfirmation(source, command)) {
    State st = d_.store.getState();
    if (st.Settings.ConfirmPower) {
      std::string text = *label + " was requested from the website (account: " + st.UserName +
                         ").\n\nAllow it now?";
      if (!d_.askUser(kAppName, text, std::chrono::seconds(60))) return fail(errDeclined());
    }
  }
  return branch(command, p);
}

Result<void> Dispatcher::open(const std::string& target) {
  ShellResult r = d_.desktop.shellExec("open", target, "", 1);
  if (!r.opened) return fail("Windows could not open it (code " + std::to_string(r.code) + ")");
  return {};
}

Result<Outcome> Dispatcher::branch(const std::string& c, const Json& p) {
  Controls& ctl = d_.controls;
  auto done = [](Json result) { return Outcome{std::move(result), {}}; };

  if (c == "status.refresh") return done(Json::object());
  if (c == "volume.set") {
    VSK_TRY(level, pInt(p, "level", 0, 100));
    VSK_CHECK(ctl.ctlVolumeSet(static_cast<int>(level)));
    return done(message("Volume set to " + std::to_string(level) + "%"));
  }
  if (c == "volume.step") {
    VSK_TRY(delta, pInt(p, "delta", -50, 50));
    VSK_CHECK(ctl.ctlVolumeStep(static_cast<int>(delta)));
    return done(Json::object());
  }
  if (c == "volume.mute") {
    VSK_TRY(mute, pBool(p, "mute"));
    VSK_CHECK(ctl.ctlVolumeMute(mute));
    return done(message(mute ? "Sound muted" : "Sound unmuted"));
  }
  if (c == "audio.output") {
    std::string id = pStr(p, "id", 300);
    if (id.empty()) return fail("choose an audio device");
    VSK_CHECK(ctl.ctlAudioOutput(id));
    return done(message("Sound output changed"));
  }
  if (c == "brightness.set") {
    VSK_TRY(level, pInt(p, "level", 0, 100));
    VSK_TRY(monitor, pInt(p, "monitor", -1, 16, -1));
    VSK_CHECK(ctl.ctlBrightnessSet(static_cast<int>(level), static_cast<int>(monitor)));
    return done(message("Brightness set to " + std::to_string(level) + "%"));
  }
  if (c == "wifi.scan") {
    VSK_TRY(networks, ctl.ctlWifiScan());
    return done(Json{{"networks", networks}});
  }
  if (c == "wifi.connect") {
    std::string ssid = pStr(p, "ssid", 32);
    std::string password = pStr(p, "password", 63);
    if (ssid.empty()) return fail("choose a Wi-Fi network");
    if (!password.empty() && password.size() < 8)
      return fail("Wi-Fi passwords have at least 8 characters");
    VSK_CHECK(ctl.ctlWifiConnect(ssid, password));
    return done(message("Connected to " + ssid));
  }
  if (c == "wifi.disconnect") {
    VSK_CHECK(ctl.ctlWifiDisconnect());
    return done(message("Wi-Fi disconnected"));
  }
  if (c == "wifi.radio") {
    VSK_TRY(on, pBool(p, "on"));
    VSK_CHECK(ctl.ctlWifiRadio(on));
    return done(message(on ? "Wi-Fi turned on" : "Wi-Fi turned off"));
  }
  if (c == "ethernet.set") {
    std::string adapter = pStr(p, "adapter", 120);
    auto on = memberBool(p, "on");
    if (!on || adapter.empty()) return fail("choose a network adapter");
    VSK_CHECK(ctl.ctlEthernetSet(adapter, *on));
    return done(message(adapter + (*on ? " turned on" : " turned off")));
  }
  if (c == "bluetooth.radio") {
    VSK_TRY(on, pBool(p, "on"));
    VSK_CHECK(ctl.ctlBluetoothRadio(on));
    return done(message(on ? "Bluetooth turned on" : "Bluetooth turned off"));
  }
  if (c == "display.timeout") {
    VSK_TRY(ac, pInt(p, "ac", 0, 300));
    VSK_TRY(dc, pInt(p, "dc", 0, 300, ac));
    VSK_CHECK(ctl.ctlDisplayTimeout(static_cast<int>(ac), static_cast<int>(dc)));
    return done(message("Screen timeout changed"));
  }
  if (c == "apps.list") {
    VSK_TRY(apps, ctl.ctlApps());
    return done(Json{{"apps", apps}});
  }
  if (c == "battery.health") {
    VSK_TRY(health, ctl.ctlBatteryHealth());
    Json result = Json::object();
    if (health.is_object()) result.update(health);
    return done(result);
  }
  if (c == "open.settings") {
    const std::string* page = settingsPage(pStr(p, "page", 20));
    if (!page) return fail("unknown settings page");
    VSK_CHECK(open("ms-settings:" + *page));
    return done(message("Settings opened on the PC"));
  }
  if (c == "open.taskmgr") {
    VSK_CHECK(open("taskmgr.exe"));
    return done(message("Task Manager opened on the PC"));
  }
  if (c == "power.lock") {
    VSK_CHECK(ctl.ctlLock());
    return done(message("PC locked"));
  }
  if (c == "power.sleep" || c == "power.hibernate") {
    bool hibernate = c == "power.hibernate";
    Outcome o{message(hibernate ? "The PC is hibernating" : "The PC is going to sleep"), {}};
    o.followUp = [clock = &d_.clock, power = &d_.power, hibernate] {
      clock->sleepFor(std::chrono::milliseconds(1500));
      power->suspend(hibernate);
    };
    return o;
  }
  if (c == "power.restart" || c == "power.shutdown") {
    bool restart = c == "power.restart";
    VSK_TRY(delay, pInt(p, "delay", 0, 3600, 30));
    VSK_CHECK(ctl.ctlShutdown(static_cast<int>(delay), restart));
    d_.plan.record(restart ? "restart" : "shutdown", delay);
    if (delay == 0)
      return done(message(restart ? "The PC is restarting" : "The PC is shutting down"));
    return done(message(std::string("The PC will ") + (restart ? "restart" : "shut down") + " in " +
                        humanDelay(delay)));
  }
  if (c == "power.cancel") {
    auto r = ctl.ctlCancelShutdown();
    d_.plan.clear();  // whether or not Windows had one planned
    if (!r) return fail(r.error());
    return done(message("Shutdown cancelled"));
  }
  if (c == "media.key") {
    static const std::map<std::string, std::string> keys{{"playpause", "Play / pause"},
                                                         {"next", "Next track"},
                                                         {"prev", "Previous track"},
                                                         {"stop", "Stopped"}};
    std::string key = pStr(p, "key", 10);
    auto it = keys.find(key);
    if (it == keys.end()) return fail("unknown media key");
    VSK_CHECK(ctl.ctlMediaKey(key));
    return done(message(it->second));
  }
  if (c == "mic.mute") {
    VSK_TRY(mute, pBool(p, "mute"));
    VSK_CHECK(ctl.ctlMicMute(mute));
    return done(message(mute ? "Microphone muted" : "Microphone on"));
  }
  if (c == "display.off") {
    Outcome o{message("Screen turned off (moving the mouse turns it on)"), {}};
    o.followUp = [clock = &d_.clock, power = &d_.power] {
      clock->sleepFor(std::chrono::milliseconds(800));
      power->monitorOff();
    };
    return o;
  }
  if (c == "theme.set") {
    std::string mode = pStr(p, "mode", 5);
    if (mode != "dark" && mode != "light") return fail("choose dark or light");
    VSK_CHECK(ctl.ctlTheme(mode == "dark"));
    return done(message("Windows is now in " + mode + " mode"));
  }
  if (c == "pc.find") {
    VSK_TRY(seconds, pInt(p, "seconds", 5, 60, 15));
    VSK_CHECK(ctl.ctlFind(static_cast<int>(seconds)));
    return done(
        message("Playing a loud sound on the PC for " + std::to_string(seconds) + " seconds"));
  }
  if (c == "message.show") {
    std::string text = trim(pStr(p, "text", 1200));
    if (text.empty() || countChars(text) > 300)
      return fail("write a message of up to 300 characters");
    std::string user = d_.store.getState().UserName;
    std::string title = "Message from " + (user.empty() ? std::string("your account") : user) +
                        " (" + kSiteName + ")";
    d_.spawn([ctl = &ctl, title, text] { ctl->ctlMessage(title, text); });
    return done(message("Message shown on the PC"));
  }
  if (c == "url.open") {
    std::string url = pStr(p, "url", 500);
    if (!safeURL(url)) return fail("only normal http/https web addresses can be opened");
    VSK_CHECK(open(url));
    return done(message("Link opened on the PC"));
  }
  if (c == "clipboard.set") {
    std::string text = pStr(p, "text", 20000);
    size_t n = countChars(text);
    if (n == 0 || n > 5000) return fail("text must be 1 to 5000 characters");
    VSK_CHECK(ctl.ctlClipboard(text));
    return done(message("Text copied \u2014 press Ctrl+V on the PC to paste it"));
  }
  if (c == "app.close") {
    VSK_TRY(pid, pInt(p, "pid", 1, 2147483647));
    VSK_TRY(name, ctl.ctlCloseApp(static_cast<int>(pid)));
    return done(message("Asked " + name + " to close"));
  }
  if (c == "recycle.empty") {
    VSK_CHECK(ctl.ctlEmptyRecycle());
    return done(message("Recycle Bin emptied"));
  }
  return done(Json::object());
}

}  // namespace vsk
