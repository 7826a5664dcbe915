/*
 * Puts errors, delays and command parameters into short phrases; describe strips the dash from
 * what describeSuffix builds, so both give the same value.
 */
#include "commands/wording.h"

#include <cmath>

#include "base/text.h"

namespace vsk {
namespace {

constexpr char kDash[] = " \u2014 ";

// The integer part of a number, clamped to what fits.
int64_t integerPart(const Json& v) {
  double d = v.get<double>();
  if (std::isnan(d)) return 0;
  // The cast is undefined outside the range of int64_t, which ends near 9.22e18, so larger values
  // are pinned to the ends first.
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

}  // namespace

std::string friendly(const Error& e) {
  if (e.is(ErrorKind::declined)) return "Declined on the PC";
  if (e.text.empty()) return "Failed";
  std::string s = e.text;
  if (s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

std::string humanDelay(int64_t s) {
  // Minutes are cut, not rounded: 119 gives "1 minute" and 179 gives "2 minutes".
  if (s < 60) return std::to_string(s) + " seconds";
  if (s < 120) return "1 minute";
  if (s >= 3600) return "1 hour";
  return std::to_string(s / 60) + " minutes";
}

std::string describeSuffix(const Json& p) {
  if (!p.is_object()) return "";
  auto has = [&](const char* key, auto test) {
    auto it = p.find(key);
    return it != p.end() && test(*it);
  };
  auto isNum = [](const Json& v) { return v.is_number(); };
  auto isBool = [](const Json& v) { return v.is_boolean(); };
  // The order decides when several keys are present: a level of 40 together with "on" gives only
  // 40%. A key whose value has the wrong type is passed over and the next one is tried.
  if (has("level", isNum)) return kDash + std::to_string(integerPart(p["level"])) + "%";
  if (has("on", isBool)) return std::string(kDash) + (p["on"].get<bool>() ? "on" : "off");
  if (has("mute", isBool))
    return std::string(kDash) + (p["mute"].get<bool>() ? "muted" : "unmuted");
  if (has("ssid", [](const Json& v) { return v.is_string(); }))
    return kDash + p["ssid"].get<std::string>();
  if (has("delta", isNum)) {
    int64_t d = integerPart(p["delta"]);
    return kDash + std::string(d >= 0 ? "+" : "") + std::to_string(d) + "%";
  }
  if (has("delay", [](const Json& v) { return v.is_number() && v.get<double>() > 0; }))
    return kDash + std::string("in ") + humanDelay(integerPart(p["delay"]));
  return "";
}

std::string describe(const std::string&, const Json& params) {
  // The suffix begins with a space, which trim takes off, so the dash is matched without it.
  std::string s = trim(describeSuffix(params));
  const std::string dash = "\u2014 ";
  if (s.starts_with(dash)) s.erase(0, dash.size());
  return s;
}

}  // namespace vsk
