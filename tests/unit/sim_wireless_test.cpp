// The simulated PC's Wi-Fi, radios and screens through the same logic as on
// Windows: what the shipped laptop and desktop offer, a connection that takes
// several looks, a wrong password, the privacy switch and a stuck radio.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/brightness.h"
#include "controls/radios.h"
#include "controls/wifi.h"
#include "os/sim/audio.h"
#include "os/sim/brightness.h"
#include "os/sim/radios.h"
#include "os/sim/wifi.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

std::string profilePath(const std::string& name) {
  return (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "sim" / (name + ".json"))
      .string();
}

// The controls of one simulated PC, its waits on a fake clock.
struct SimWireless {
  // Members are built in the order they are declared, and each one below takes those above it: the
  // ports take pc, workers take com and comClock, radios take their port and the workers, and wifi
  // takes radios. Moving a member above something it uses would hand it an object not yet built.
  explicit SimWireless(std::shared_ptr<SimPc> p) : pc(std::move(p)) {}
  std::shared_ptr<SimPc> pc;
  SimCom com;
  // The COM workers run on the system clock, while Radios and Wifi share the fake one.
  SystemClock comClock;
  ComWorkers workers{com, comClock};
  test::FakeClock clock;
  SimWlan wlanPort{pc};
  SimRadios radioPort{pc};
  SimWmi wmi{pc};
  SimDdc ddc{pc};
  Radios radios{radioPort, workers, clock};
  Wifi wifi{wlanPort, radios, clock};
  Brightness brightness{wmi, ddc, workers};
};

// An empty string means success, so one comparison covers both outcomes and a failure prints its
// text.
std::string errorOf(const Result<void>& r) {
  return r ? "" : r.error().text;
}

std::string scanError(Wifi& wifi) {
  auto r = wifi.ctlWifiScan();
  return r ? "" : r.error().text;
}

// The steps share one PC and depend on their order: the joins need the radio on, so switching it
// off comes near the end.
TEST(SimWirelessTest, TheLaptop) {
  SimWireless s{SimPc::load(profilePath("laptop"))};
  EXPECT_EQ(s.wifi.wifiStatus(), (Json{{"present", true},
                                       {"radio", true},
                                       {"connected", true},
                                       {"ssid", "Home"},
                                       {"signal", 88},
                                       {"adapter", "Intel(R) Wi-Fi 6E AX211 160MHz"}}));
  EXPECT_EQ(s.radios.bluetoothStatus(), (Json{{"present", true}, {"on", true}}));
  EXPECT_EQ(s.brightness.monitors(), (std::vector<Monitor>{{0, "Built-in display", 60, "wmi", 0},
                                                           {1, "Monitor 1", 75, "ddc", 0}}));

  auto scan = s.wifi.ctlWifiScan();
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->size(), 6u);  // Home once, the hidden one left out
  EXPECT_EQ((*scan)[0]["ssid"], "Home");

  // A password is given and the join is still refused, because this network needs more than a
  // password.
  EXPECT_EQ(errorOf(s.wifi.ctlWifiConnect("CorpNet", "password1")), kEnterpriseNetwork);
  // Taken before the wrong password is tried, so that a profile left behind by the failed join
  // would show up as a difference.
  const Json profiles = s.pc->section("wifi")["profiles"];
  EXPECT_EQ(errorOf(s.wifi.ctlWifiConnect("Neighbour", "not the password")), kCouldNotConnect);
  EXPECT_EQ(s.pc->section("wifi")["profiles"], profiles) << "the failed join's profile is gone";
  // The same network with the right password, which also shows that the failed attempt does not
  // block a later one. The PC leaves Home for it.
  EXPECT_EQ(errorOf(s.wifi.ctlWifiConnect("Neighbour", "correct horse")), "");
  EXPECT_EQ(s.wifi.wifiStatus()["ssid"], "Neighbour");
  EXPECT_EQ(errorOf(s.wifi.ctlWifiConnect("Office", "")), "");  // its saved profile

  // Screen -1 means every screen: both the built-in display, reached over WMI, and the DDC monitor
  // read 40 afterwards.
  ASSERT_EQ(errorOf(s.brightness.ctlBrightnessSet(40, -1)), "");
  EXPECT_EQ(s.brightness.brightnessStatus(),
            (Json{{"monitors",
                   {{{"index", 0}, {"name", "Built-in display"}, {"level", 40}},
                    {{"index", 1}, {"name", "Monitor 1"}, {"level", 40}}}}}));

  ASSERT_EQ(errorOf(s.wifi.ctlWifiRadio(false)), "");
  EXPECT_EQ(s.wifi.wifiStatus()["radio"], false);
  // With the radio off the scan reports that as its error, instead of returning an empty list.
  EXPECT_EQ(scanError(s.wifi), kWifiOff);
  ASSERT_EQ(errorOf(s.radios.ctlBluetoothRadio(false)), "");
  EXPECT_EQ(s.radios.bluetoothStatus(), (Json{{"present", true}, {"on", false}}));
}

// A PC without Wi-Fi or Bluetooth must say so in its status and refuse the switches with an error
// of their own, while its screens still work.
TEST(SimWirelessTest, TheDesktop) {
  SimWireless s{SimPc::load(profilePath("desktop"))};
  EXPECT_EQ(s.wifi.wifiStatus(), (Json{{"present", false}}));
  EXPECT_EQ(scanError(s.wifi), kNoWifiAdapter);
  EXPECT_EQ(errorOf(s.wifi.ctlWifiRadio(true)), kNoWifiAdapter);
  EXPECT_EQ(s.radios.bluetoothStatus(), (Json{{"present", false}, {"on", false}}));
  EXPECT_EQ(errorOf(s.radios.ctlBluetoothRadio(true)), kNoBluetooth);
  // The third monitor does not answer over DDC/CI.
  EXPECT_EQ(s.brightness.monitors(), (std::vector<Monitor>{{0, "DELL U2720Q", 40, "ddc", 0},
                                                           {1, "Monitor 2", 50, "ddc", 1}}));
  ASSERT_EQ(errorOf(s.brightness.ctlBrightnessSet(30, 1)), "");
  // The event holds 25 for a requested 30, so what is checked is the value the screen receives,
  // not the percentage asked for.
  EXPECT_EQ(s.pc->events("brightness").back(),
            (Json{{"kind", "brightness"}, {"screen", ""}, {"value", 25}}));
  // Only indexes 0 and 1 were listed. The monitor that does not answer gets no index, so 2 is not
  // found.
  EXPECT_EQ(errorOf(s.brightness.ctlBrightnessSet(30, 2)), kScreenNotFound);
}

TEST(SimWirelessTest, RadiosRefusedOrStuck) {
  struct Case {
    Json radios;
    std::string error;
  } cases[] = {
      {{{"access", "denied"}}, kRadiosDenied},
      {{{"switch", false}}, kRadioSwitchMissing},
  };
  for (const Case& c : cases) {
    auto pc = SimPc::load(profilePath("laptop"));
    // Replaces the whole radios section, so nothing of the laptop's own radio settings remains,
    // and does so before the controls are built.
    pc->change("radios", [&](Json& r) { r = c.radios; });
    SimWireless s{pc};
    EXPECT_EQ(errorOf(s.radios.ctlBluetoothRadio(false)), c.error);
    // A radio that may not be switched is reported as not present, so no switch is offered that
    // could only fail.
    EXPECT_FALSE(s.radios.radioState(RadioKind::bluetooth).present);
    // The Wi-Fi switch falls back to the WLAN one.
    EXPECT_EQ(errorOf(s.wifi.ctlWifiRadio(false)), "");
    // Exactly one event shows that the fallback really switched the radio, and did it once.
    EXPECT_EQ(s.pc->events("wifi_radio").size(), 1u);
  }
  auto pc = SimPc::load(profilePath("laptop"));
  pc->change("radios", [](Json& r) { r = {{"stuck", true}}; });
  SimWireless s{pc};
  // A switch that never finishes must end in a timeout error and not hang the caller.
  EXPECT_EQ(errorOf(s.radios.ctlBluetoothRadio(false)), kComTimeout);
}

}  // namespace
}  // namespace vsk
