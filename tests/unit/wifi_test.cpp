// Wi-Fi through a scripted WLAN service and a fake clock: merging and sorting
// the networks, the profile document, scanning, the connect loop, the radio
// switches, the status object and every failure sentence.
#include "controls/wifi.h"

#include <gtest/gtest.h>

#include <chrono>

#include "os/sim/audio.h"
#include "unit/fake_radios.h"
#include "unit/fake_wifi.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;
using test::FakeWlan;
using Strings = std::vector<std::string>;

// Bits of a network's flags; a test joins them with | for a network that is both connected and
// saved.
constexpr uint32_t kConnected = 1, kHasProfile = 2;

Strings ssids(const std::vector<WifiNet>& nets) {
  Strings out;
  for (const auto& n : nets) out.push_back(n.SSID);
  return out;
}

// The merged record takes its parts from different access points: signal 90 and the profile come
// from the second entry, the connection from the third. An entry without a name or with an
// impossible name length is left out.
TEST(MergeNetworks, OneRecordPerSsidWithTheBestOfItsAccessPoints) {
  std::vector<WlanNetwork> items = {
      FakeWlan::net("Home", 40),
      FakeWlan::net("Home", 90, 7, kHasProfile, "Home"),
      FakeWlan::net("Home", 55, 7, kConnected),
      FakeWlan::net("", 99),  // hidden
      FakeWlan::net("Cafe", 70, 1),
  };
  items.push_back(FakeWlan::net("Bad", 80));
  // Set by hand after the entry was built, because 33 is one more than the 32 bytes an SSID may
  // have.
  items.back().ssidLength = 33;  // more bytes than an SSID has
  auto nets = mergeNetworks(items);
  ASSERT_EQ(ssids(nets), (Strings{"Home", "Cafe"}));
  const WifiNet& home = nets[0];
  EXPECT_EQ(home.Signal, 90);
  EXPECT_TRUE(home.Connected);
  EXPECT_TRUE(home.Saved);
  EXPECT_EQ(home.Profile, "Home");
  EXPECT_TRUE(home.Secure);
  EXPECT_EQ(home.Auth, 7u);
}

// Both spellings look the same on the screen, but they are different networks. Text conversion
// before the comparison could merge them, and a join would then ask for the wrong bytes.
TEST(MergeNetworks, SsidsAreComparedAsBytes) {
  const std::string latin1("Caf\xE9", 4), utf8 = "Caf\xC3\xA9";
  auto nets = mergeNetworks({FakeWlan::net(latin1, 50), FakeWlan::net(utf8, 40),
                             FakeWlan::net(std::string(32, 'x'), 30)});
  EXPECT_EQ(ssids(nets), (Strings{latin1, utf8, std::string(32, 'x')}));
}

TEST(MergeNetworks, ConnectedFirstThenBySignalOverTheFirst200Items) {
  std::vector<WlanNetwork> items;
  // Signals run from 0 to 99 again and again, so there are many ties and the strongest entries lie
  // far down the list.
  for (int i = 0; i < 250; ++i) items.push_back(FakeWlan::net("n" + std::to_string(i), i % 100));
  // With a signal of just 20 this one would land far down; being connected is what puts it first.
  items[120].flags = kConnected;
  // The strongest of them all, so it would stand near the top if the entries past the first 200
  // were read.
  items[230].signal = 100;  // beyond the 200 items looked at
  auto nets = mergeNetworks(items);
  ASSERT_EQ(nets.size(), 200u);
  EXPECT_EQ(nets[0].SSID, "n120");
  // Starts at the pair 1 and 2, since the connected network in front is weaker than the one after
  // it.
  for (size_t i = 2; i < nets.size(); ++i) EXPECT_GE(nets[i - 1].Signal, nets[i].Signal);
  for (const auto& n : nets) EXPECT_NE(n.SSID, "n230");
}

// The default cipher gives AES in the profile, so tests that do not care about encryption can
// leave it out.
WifiNet network(std::string ssid, uint32_t auth, bool secure, uint32_t cipher = 4) {
  WifiNet n;
  n.SSID = std::move(ssid);
  n.Auth = auth;
  n.Secure = secure;
  n.Cipher = cipher;
  return n;
}

// Gives the text between the first opening tag and the next closing one, without knowledge of
// nesting. For a tag that occurs twice, such as name, a caller narrows the text to the outer
// element first. If the closing tag is absent, the rest of the text is returned.
std::string element(const std::string& xml, const std::string& tag) {
  auto a = xml.find("<" + tag + ">");
  if (a == std::string::npos) return "(none)";
  a += tag.size() + 2;
  return xml.substr(a, xml.find("</" + tag + ">", a) - a);
}

// Codes 4, 7 and 9 decide by themselves, whatever the secure flag says. Code 10 depends on it:
// secured it becomes WPA2PSK, otherwise open. Cipher 2 gives TKIP, while 4 and 8 give AES.
TEST(ProfileXML, AuthenticationAndEncryptionFromTheTable) {
  struct Case {
    uint32_t auth;
    bool secure;
    uint32_t cipher;
    std::string authentication, encryption;
  } cases[] = {
      {1, true, 4, "open", "none"},     {4, true, 2, "WPAPSK", "TKIP"},
      {4, true, 4, "WPAPSK", "AES"},    {7, true, 4, "WPA2PSK", "AES"},
      {7, false, 2, "WPA2PSK", "TKIP"}, {9, true, 8, "WPA3SAE", "AES"},
      {10, true, 4, "WPA2PSK", "AES"},  {10, false, 4, "open", "none"},
      {6, false, 4, "open", "none"},
  };
  for (const Case& c : cases) {
    auto xml = profileXML("password1", network("Net", c.auth, c.secure, c.cipher));
    ASSERT_TRUE(xml) << c.auth << ": " << xml.error().text;
    EXPECT_EQ(element(*xml, "authentication"), c.authentication) << c.auth;
    EXPECT_EQ(element(*xml, "encryption"), c.encryption) << c.auth;
    // Each row passes a password, so a key written into the profile of an open network would show
    // up here.
    EXPECT_EQ(xml->find("<sharedKey>") != std::string::npos, c.authentication != "open") << c.auth;
  }
}

TEST(ProfileXML, RefusesEnterpriseNetworksAndSecuredOnesWithoutPassword) {
  // These codes are refused even with a password, as a passphrase is not what such networks ask
  // for. The secure flag matters: the table above has code 6 without it, and there the profile is
  // open.
  for (uint32_t auth : {3u, 6u, 8u, 11u}) {
    auto xml = profileXML("password1", network("Corp", auth, true));
    ASSERT_FALSE(xml) << auth;
    EXPECT_EQ(xml.error().text, kEnterpriseNetwork);
  }
  auto xml = profileXML("", network("Home", 7, true));
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().text, kNeedsPassword);
  EXPECT_TRUE(profileXML("", network("Cafe", 1, false)));
}

TEST(ProfileXML, TheWholeDocumentOnOneLine) {
  // The name and the password hold all five characters that XML needs escaped. In the document the
  // hex element carries the SSID's raw bytes, so 26 and 27 stand there for & and ' without any
  // escaping.
  auto xml = profileXML("p<&>\"'ss", network("Tom & Jerry's", 7, true));
  ASSERT_TRUE(xml);
  EXPECT_EQ(*xml,
            "<?xml version=\"1.0\"?>"
            "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
            "<name>Tom &amp; Jerry&#39;s</name>"
            "<SSIDConfig><SSID><hex>546F6D2026204A657272792773</hex>"
            "<name>Tom &amp; Jerry&#39;s</name></SSID></SSIDConfig>"
            "<connectionType>ESS</connectionType><connectionMode>auto</connectionMode>"
            "<MSM><security><authEncryption><authentication>WPA2PSK</authentication>"
            "<encryption>AES</encryption><useOneX>false</useOneX></authEncryption>"
            "<sharedKey><keyType>passPhrase</keyType><protected>false</protected>"
            "<keyMaterial>p&lt;&amp;&gt;&#34;&#39;ss</keyMaterial></sharedKey>"
            "</security></MSM></WLANProfile>");
}

TEST(ProfileXML, BytesThatAreNotUtf8StayExactInHexAndReadableInName) {
  // The explicit length is the number of bytes: three letters, E9, which is no valid UTF-8 at this
  // place, and a control character.
  auto xml = profileXML("", network(std::string("Caf\xE9\x01", 5), 1, false));
  ASSERT_TRUE(xml);
  // element finds the first name, which is the profile's. It is spelled in hex because the bytes
  // would not come through XML unchanged.
  EXPECT_EQ(element(*xml, "name"), "436166E901") << "the profile's own name";
  const std::string ssid = element(*xml, "SSID");
  EXPECT_EQ(element(ssid, "hex"), "436166E901");
  // The network's own name is for reading: E9 becomes the replacement character U+FFFD and the
  // control character a question mark.
  EXPECT_EQ(element(ssid, "name"), "Caf\xEF\xBF\xBD?");
}

// The profile's name is the one the join asks for, so it must survive XML as
// it is; names that would not are spelled in hexadecimal.
TEST(ProfileName, TheSsidUnlessXmlWouldChangeIt) {
  // Characters that escaping can carry, such as & and <, keep the name as it is, and so do blanks
  // at the ends. Invalid UTF-8, control characters and DEL turn the whole name into hex, not just
  // the byte concerned: "a" followed by 01 becomes 6101.
  const std::pair<std::string, std::string> cases[] = {
      {"Home", "Home"},
      {"Tom & Jerry's <5G>", "Tom & Jerry's <5G>"},
      {"Café ü 📶", "Café ü 📶"},
      {" spaced ", " spaced "},
      {std::string("Caf\xE9", 4), "436166E9"},  // not UTF-8
      {"a\x01", "6101"},
      {"line\r\n", "6C696E650D0A"},  // XML turns CR LF into LF
      {"tab\t", "74616209"},
      {"del\x7F", "64656C7F"},
  };
  for (const auto& [ssid, name] : cases) EXPECT_EQ(profileNameFor(ssid), name) << ssid;
}

TEST(XmlEscape, OnePassOverTheFiveCharacters) {
  // The & of "&amp;" is escaped like any other, giving "&amp;amp;". Separate passes could escape
  // the & signs that an earlier pass had just written.
  EXPECT_EQ(xmlEscape("&amp; <a href=\"x\">'"), "&amp;amp; &lt;a href=&#34;x&#34;&gt;&#39;");
  EXPECT_EQ(xmlEscape("plain ü"), "plain ü");
}

// Sets up a service with one saved and connected network, one open and one secured. The Wifi under
// test waits on the fake clock, so scans and connect loops take no real time, and its calls are
// read back from the service's journal.
class WifiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wlan.networks = {FakeWlan::net("Home", 80, 7, kConnected | kHasProfile, "Home profile"),
                     FakeWlan::net("Cafe", 64, 1), FakeWlan::net("Neighbour", 31)};
    wlan.connected = "Home";
  }
  // Runs after each test of this fixture, so a path that returns early without closing its handle
  // fails there too.
  void TearDown() override { EXPECT_EQ(wlan.openClients, 0) << "a WLAN handle was left open"; }

  // Success becomes the empty text, which lets a table hold expected sentences and expected
  // success in the same column.
  std::string errorOf(const Result<void>& r) { return r ? "" : r.error().text; }
  std::string scanError(Wifi& w) {
    auto r = w.ctlWifiScan();
    return r ? "" : r.error().text;
  }
  // Everything but the profile's text, which the profile tests look at.
  Strings calls() {
    Strings out;
    // A profile entry in the journal is the word, a blank and then the XML. Tests that want the
    // XML skip those eight characters.
    for (const auto& j : wlan.journal) out.push_back(j.starts_with("profile ") ? "profile" : j);
    return out;
  }

  FakeWlan wlan;
  test::FakeRadioPort radioPort;  // no radios: the Wi-Fi switch falls back to WLAN
  SimCom com;
  SystemClock comClock;
  // The workers get a clock of their own, so the sleeps counted on the fake clock are those of the
  // Wi-Fi code and the radios.
  ComWorkers workers{com, comClock};
  test::FakeClock clock;
  Radios radios{radioPort, workers, clock};
  Wifi wifi{wlan, radios, clock};
};

TEST_F(WifiTest, OpeningFailuresHaveTheirSentences) {
  struct Case {
    std::string name;
    std::function<void(FakeWlan&)> setup;
    std::string error;
  } cases[] = {
      {"no wlanapi.dll", [](FakeWlan& f) { f.dll = false; }, kWifiMissing},
      {"service stopped", [](FakeWlan& f) { f.open = 1062; }, kWlanServiceDown},
      {"no interface", [](FakeWlan& f) { f.interfaces.clear(); }, kNoWifiAdapter},
      {"listing fails", [](FakeWlan& f) { f.enumerate = 5; }, kNoWifiAdapter},
  };
  for (const Case& c : cases) {
    // A service of its own for each row; TearDown does not watch this one, so its handles are
    // counted at the end of the loop.
    FakeWlan f;
    c.setup(f);
    Wifi w{f, radios, clock};
    EXPECT_EQ(scanError(w), c.error) << c.name;
    EXPECT_EQ(errorOf(w.ctlWifiConnect("Home", "")), c.error) << c.name;
    EXPECT_EQ(errorOf(w.ctlWifiDisconnect()), c.error) << c.name;
    EXPECT_EQ(errorOf(w.wlanSetRadio(true)), c.error) << c.name;
    // The status has no error text: whatever kept the service from opening, the answer is just
    // that no Wi-Fi is present.
    EXPECT_EQ(w.wifiStatus(), (Json{{"present", false}})) << c.name;
    EXPECT_FALSE(w.opens()) << c.name;
    EXPECT_EQ(f.openClients, 0) << c.name;
  }
}

TEST_F(WifiTest, ScanWaitsFourSecondsAndGivesTheFirst40) {
  wlan.networks.clear();
  // The signal equals the number, so the expected order can be worked out: n3 comes first as the
  // connected one, then n54 downwards. Position k holds n(55 - k), which makes position 39 n16.
  for (int i = 0; i < 55; ++i) wlan.networks.push_back(FakeWlan::net("n" + std::to_string(i), i));
  wlan.networks[3].flags = kConnected;
  auto list = wifi.ctlWifiScan();
  ASSERT_TRUE(list) << list.error().text;
  EXPECT_EQ(calls(), (Strings{"scan"}));
  // One wait of four seconds, with no second look in between.
  EXPECT_EQ(clock.slept(), (std::vector<std::chrono::nanoseconds>{4s}));
  ASSERT_EQ(list->size(), 40u);
  EXPECT_EQ(
      (*list)[0],
      (Json{
          {"ssid", "n3"}, {"signal", 3}, {"secure", true}, {"connected", true}, {"saved", false}}));
  EXPECT_EQ((*list)[1]["ssid"], "n54");
  EXPECT_EQ((*list)[39]["ssid"], "n16");
}

TEST_F(WifiTest, ARadioOffInSoftwareOrHardwareStopsScanAndConnect) {
  // The first number counts the PHYs and the other two are the switches; one of them at 2 is
  // enough to count as off.
  for (auto reading : {WlanRadioReading{1, 2, 1}, WlanRadioReading{1, 1, 2}}) {
    wlan.radio = reading;
    EXPECT_EQ(scanError(wifi), kWifiOff);
    EXPECT_EQ(errorOf(wifi.ctlWifiConnect("Cafe", "")), kWifiOff);
  }
  // The radio is asked before anything is sent, so neither a scan nor a connect reached the
  // service.
  EXPECT_TRUE(wlan.journal.empty());
  // Undetermined: no PHY, or the query fails. Both go on.
  wlan.radio = {0, 2, 2};
  // Both switches say off, but with no PHY counted they mean nothing. Treating this as off would
  // lock out a working adapter.
  EXPECT_TRUE(wifi.ctlWifiScan());
  wlan.radioCode = 50;
  EXPECT_TRUE(wifi.ctlWifiScan());
}

TEST_F(WifiTest, SavedNetworkWithoutPasswordConnectsWithItsProfile) {
  // Profile and SSID differ here, so the journal shows which of the two the connect call was
  // given.
  wlan.networks.push_back(FakeWlan::net("Office", 52, 7, kHasProfile, "Office (work)"));
  wlan.upAtLook = 5;
  ASSERT_EQ(errorOf(wifi.ctlWifiConnect("Office", "")), "");
  EXPECT_EQ(calls(), (Strings{"connect Office (work)"}));
  EXPECT_EQ(wlan.looks, 5);
  // The loop sleeps a second before each look, so a connection seen at the fifth look costs five
  // seconds.
  EXPECT_EQ(clock.slept(), std::vector<std::chrono::nanoseconds>(5, 1s));
}

// Home is already saved as "Home profile", but a new password does not go into that one. A profile
// named after the SSID is written, and the join asks for it.
TEST_F(WifiTest, APasswordWritesAProfileNamedAfterTheSsid) {
  ASSERT_EQ(errorOf(wifi.ctlWifiConnect("Home", "new password")), "");
  EXPECT_EQ(calls(), (Strings{"profile", "connect Home"}));
  EXPECT_EQ(element(wlan.journal[0].substr(8), "keyMaterial"), "new password");
}

TEST_F(WifiTest, OpenNetworkGetsAnOpenProfile) {
  // The password is dropped, not stored: an open network has no use for it, and the profile would
  // keep it on the disk.
  ASSERT_EQ(errorOf(wifi.ctlWifiConnect("Cafe", "ignored pw")), "");
  ASSERT_EQ(calls(), (Strings{"profile", "connect Cafe"}));
  const std::string xml = wlan.journal[0].substr(8);
  EXPECT_EQ(element(xml, "authentication"), "open");
  EXPECT_EQ(xml.find("ignored pw"), std::string::npos);
}

TEST_F(WifiTest, ANetworkOutOfRangeIsScannedForOnce) {
  // Appears in the service's list once a scan has been made, so the first lookup misses it.
  wlan.afterScan = {FakeWlan::net("Late", 20, 1)};
  ASSERT_EQ(errorOf(wifi.ctlWifiConnect("Late", "")), "");
  EXPECT_EQ(calls(), (Strings{"scan", "profile", "connect Late"}));
  // The first wait is the scan's; the ones after it belong to the connect loop.
  EXPECT_EQ(clock.slept().front(), 4s);

  wlan.journal.clear();
  // Still missing after one scan, the name is given up. No profile is written for a network that
  // was not seen.
  EXPECT_EQ(errorOf(wifi.ctlWifiConnect("Nowhere", "")), kNotInRange);
  EXPECT_EQ(calls(), (Strings{"scan"}));
}

TEST_F(WifiTest, AConnectionThatNeverComesUpFailsAfterTwentyLooks) {
  // Zero means that the connection never comes up, although the service accepts the request.
  wlan.upAtLook = 0;
  EXPECT_EQ(errorOf(wifi.ctlWifiConnect("Neighbour", "wrong password")), kCouldNotConnect);
  EXPECT_EQ(wlan.looks, 20);
  EXPECT_EQ(clock.slept(), std::vector<std::chrono::nanoseconds>(20, 1s));
  // Up at the very last look still counts.
  wlan.upAtLook = 20;
  EXPECT_EQ(errorOf(wifi.ctlWifiConnect("Neighbour", "right password")), "");
}

// A failed join takes back a profile it created (it holds the password), and
// leaves alone one that was there before it.
TEST_F(WifiTest, AFailedJoinRemovesOnlyTheProfileItCreated) {
  // One network is saved under its own name and the other under a different one. That decides
  // whether the profile a join writes replaces an existing one or is new.
  wlan.networks.push_back(FakeWlan::net("Office", 52, 7, kHasProfile, "Office"));
  wlan.networks.push_back(FakeWlan::net("Lab", 40, 7, kHasProfile, "Lab (2019)"));
  struct Case {
    std::string ssid, password;
    // With kWlanOk the join starts and then runs out of looks; with another code it is refused at
    // once. Both ends must clean up alike.
    uint32_t connectCode;
    Strings calls;
  } cases[] = {
      {"Neighbour", "wrong", kWlanOk, {"profile", "connect Neighbour", "forget Neighbour"}},
      {"Neighbour", "pw", 1168, {"profile", "connect Neighbour", "forget Neighbour"}},
      {"Cafe", "", kWlanOk, {"profile", "connect Cafe", "forget Cafe"}},
      // Saved under another name: the new profile is this join's own.
      {"Lab", "wrong", kWlanOk, {"profile", "connect Lab", "forget Lab"}},
      // Saved under the SSID's name: rewritten, not created.
      {"Office", "wrong", kWlanOk, {"profile", "connect Office"}},
      {"Lab", "", kWlanOk, {"connect Lab (2019)"}},
  };
  wlan.upAtLook = 0;
  for (const auto& c : cases) {
    wlan.journal.clear();
    wlan.connectCode = c.connectCode;
    EXPECT_NE(errorOf(wifi.ctlWifiConnect(c.ssid, c.password)), "") << c.ssid;
    EXPECT_EQ(calls(), c.calls) << c.ssid << " " << c.connectCode;
  }
}

TEST_F(WifiTest, ANameWithControlCharactersIsJoinedByItsProfilesName) {
  const std::string ssid = "Cafe\x01";
  wlan.networks.push_back(FakeWlan::net(ssid, 50, 1));
  // The user picks the network by its SSID, while the service is asked for the profile. The two
  // texts differ here, so passing the SSID on would name a profile that does not exist.
  ASSERT_EQ(errorOf(wifi.ctlWifiConnect(ssid, "")), "");
  ASSERT_EQ(calls(), (Strings{"profile", "connect 4361666501"}));
  EXPECT_EQ(element(wlan.journal[0].substr(8), "name"), "4361666501");
}

TEST_F(WifiTest, RefusalsCarryTheWindowsCode) {
  wlan.profileCode = 1206;
  EXPECT_EQ(errorOf(wifi.ctlWifiConnect("Neighbour", "password1")),
            "Windows rejected the network settings (code 1206)");
  // Put back so that the next attempt gets past the profile and fails at connecting.
  wlan.profileCode = kWlanOk;
  // The interface went away between listing and connecting.
  wlan.connectCode = 1168;
  EXPECT_EQ(errorOf(wifi.ctlWifiConnect("Neighbour", "password1")),
            "could not start connecting (code 1168)");
  // The connect code is still set to fail, but this sentence comes first: the profile is worked
  // out before anything is sent. The same holds for the enterprise network below.
  EXPECT_EQ(errorOf(wifi.ctlWifiConnect("Neighbour", "")), kNeedsPassword);
  wlan.networks.push_back(FakeWlan::net("Corp", 50, 6));
  EXPECT_EQ(errorOf(wifi.ctlWifiConnect("Corp", "password1")), kEnterpriseNetwork);
  wlan.disconnectCode = 1168;
  EXPECT_EQ(errorOf(wifi.ctlWifiDisconnect()), "could not disconnect (code 1168)");
}

TEST_F(WifiTest, TheWlanRadioSwitch) {
  struct Case {
    uint32_t code;
    std::string error;
  } cases[] = {{kWlanOk, ""}, {5, kWifiNeedsAdmin}, {87, "could not switch Wi-Fi (code 87)"}};
  for (const Case& c : cases) {
    wlan.radioSetCode = c.code;
    EXPECT_EQ(errorOf(wifi.wlanSetRadio(false)), c.error) << c.code;
    // The fixture has no Windows radios, so the public switch falls through to the WLAN one and
    // must give the same sentences.
    EXPECT_EQ(errorOf(wifi.ctlWifiRadio(false)), c.error) << c.code;
  }
}

TEST_F(WifiTest, TheWindowsRadioSwitchComesFirst) {
  radioPort.radios = {{RadioKind::wifi, kRadioOn}};
  ASSERT_EQ(errorOf(wifi.ctlWifiRadio(false)), "");
  EXPECT_EQ(radioPort.radios[0].state, kRadioOff);
  // An empty journal means that the WLAN switch was not touched once the Windows one had done the
  // job.
  EXPECT_TRUE(wlan.journal.empty());
  // Refused there: the WLAN switch is tried.
  radioPort.radios[0].setAccess = kAccessDeniedBySystem;
  ASSERT_EQ(errorOf(wifi.ctlWifiRadio(true)), "");
  EXPECT_EQ(calls(), (Strings{"radio 1"}));
}

TEST_F(WifiTest, StatusOfTheFirstInterface) {
  // The signal is that of the current connection; the list has 80 for the same network.
  EXPECT_EQ(wifi.wifiStatus(), (Json{{"present", true},
                                     {"radio", true},
                                     {"connected", true},
                                     {"ssid", "Home"},
                                     {"signal", 70},
                                     {"adapter", "Wi-Fi 6 AX201"}}));
  wlan.connected = "";
  // Without a PHY the state of the radio is unknown. It is reported as null, so that it is not
  // mistaken for switched off.
  wlan.radio = {0, 0, 0};
  EXPECT_EQ(wifi.wifiStatus(), (Json{{"present", true},
                                     {"radio", nullptr},
                                     {"connected", false},
                                     {"ssid", ""},
                                     {"signal", 0},
                                     {"adapter", "Wi-Fi 6 AX201"}}));
  EXPECT_TRUE(wifi.opens());
}

}  // namespace
}  // namespace vsk
