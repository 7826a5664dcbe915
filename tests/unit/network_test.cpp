// The adapter list, the "network" status with remembered adapters, and switching
// a wired adapter, through fakes of the adapter table and the programs.
#include "controls/network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "controls/programs.h"
#include "unit/fake_programs.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using test::FakePrograms;

// Builds the 16 bytes of an IPv4 socket address: the family, 2, with its low byte first, and the
// address from byte 4. The port and the padding stay zero.
std::string v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  std::string sa(16, '\0');
  sa[0] = 2;
  sa[4] = static_cast<char>(a), sa[5] = static_cast<char>(b), sa[6] = static_cast<char>(c),
  sa[7] = static_cast<char>(d);
  return sa;
}

// 16 address bytes at 8 in a 28-byte sockaddr_in6.
std::string v6(std::initializer_list<uint8_t> bytes) {
  std::string sa(28, '\0');
  // 23 is the Windows number for the IPv6 family. Other systems use other numbers, so the value is
  // written out here.
  sa[0] = 23;
  size_t i = 8;
  for (uint8_t b : bytes) sa[i++] = static_cast<char>(b);
  return sa;
}

// An IPv4 address carried in IPv6 form: ten zero bytes, two bytes of ff, then the four IPv4 bytes.
std::string mapped(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d});
}

// The leading fe 80 marks an IPv6 link-local address; the tests put it ahead of an IPv4 address to
// show that it is passed over.
const std::string kLinkLocal6 = v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});

// Status 1 means up and 2 means down, as Windows numbers them. By default the adapter is up, with
// a harmless description, no addresses and no gateway, so a test names only what it is about.
RawAdapter raw(std::string name, uint32_t type, bool up = true, std::string description = "NIC",
               std::vector<std::string> unicast = {}, bool gateway = false) {
  RawAdapter r;
  r.friendlyName = std::move(name);
  r.description = std::move(description);
  r.ifType = type;
  r.operStatus = up ? 1 : 2;
  r.unicast = std::move(unicast);
  r.hasGateway = gateway;
  return r;
}

// An adapter table that can ask for a bigger buffer a number of times first.
class FakeNetwork final : public NetworkPort {
 public:
  std::vector<RawAdapter> table;
  int overflows = 0;
  uint32_t error = 0;
  std::vector<uint32_t> sizes;  // the buffer size of each call

  // A set error wins over pending overflows. Each overflow uses up one count, asks for 1000 bytes
  // more through size and leaves an entry in out, so a caller that keeps the list of a failed call
  // shows up as a wrong name.
  uint32_t adapterAddresses(uint32_t& size, std::vector<RawAdapter>& out) override {
    sizes.push_back(size);
    if (error) return error;
    if (overflows > 0) {
      --overflows;
      size += 1000;
      out.push_back(raw("half-written", 6));  // what a short buffer may leave behind
      return kErrorBufferOverflow;
    }
    out = table;
    return 0;
  }
};

// The fakes are declared ahead of network because members are constructed in the order of
// declaration and network is built from them.
class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() { env.vars["SystemRoot"] = "C:\\Windows"; }
  // Each call reads the adapter table afresh, so a test can change the port between two calls.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& a : network.adapters()) out.push_back(a.Name);
    return out;
  }
  std::vector<std::string> known() { return store.store.getState().KnownEth; }
  static std::string errorOf(const Result<void>& r) { return r ? "" : r.error().text; }

  FakeNetwork port;
  FakePrograms programs;
  test::FakeEnv env;
  test::StoreFixture store;
  Network network{{port, programs, env, store.store}};
};

TEST(FirstIPv4Test, TakesTheFirstUsableIPv4) {
  struct Case {
    const char* name;
    std::vector<std::string> addresses;
    std::string ip;
  } cases[] = {
      {"plain", {v4(192, 168, 1, 20)}, "192.168.1.20"},
      {"after IPv6", {kLinkLocal6, v4(10, 0, 0, 7)}, "10.0.0.7"},
      {"mapped", {mapped(172, 16, 3, 4)}, "172.16.3.4"},
      {"link-local skipped", {v4(169, 254, 9, 9), v4(192, 168, 0, 2)}, "192.168.0.2"},
      {"link-local only", {v4(169, 254, 9, 9), kLinkLocal6}, ""},
      {"mapped link-local", {mapped(169, 254, 1, 1)}, ""},
      {"IPv6 only", {v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})}, ""},
      {"169.253 is usable", {v4(169, 253, 1, 1)}, "169.253.1.1"},
      {"short IPv4 sockaddr", {v4(10, 0, 0, 1).substr(0, 15)}, ""},
      {"short IPv6 sockaddr", {mapped(10, 0, 0, 1).substr(0, 27)}, ""},
      {"not quite mapped", {v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 10, 0, 0, 1})}, ""},
      {"empty and odd", {"", std::string("\x02", 1), std::string(40, '\x07')}, ""},
      {"none", {}, ""},
  };
  // Addresses are tried in order, and the first that is usable wins. Both 169.254 and its mapped
  // form are skipped, while 169.253 is kept, so both bytes must be compared. An address one byte
  // short of its full 16 or 28 is ignored rather than read past its end. In "not quite mapped" a
  // single 1 ahead of the two ff bytes is enough to make it plain IPv6.
  for (const auto& c : cases) EXPECT_EQ(firstIPv4(c.addresses), c.ip) << c.name;
}

TEST(AdapterFromTest, KeepsPhysicalWiredAndWirelessOnly) {
  struct Case {
    uint32_t type;
    const char* description;
    bool kept;
  } cases[] = {
      {6, "Intel(R) Ethernet Controller I225-V", true},
      {71, "Intel(R) Wi-Fi 6E AX211", true},
      {24, "Software Loopback Interface 1", false},
      {53, "TAP-Windows Adapter V9", false},
      {6, "Hyper-V Virtual Ethernet Adapter", false},
      {6, "VirtualBox Host-Only Ethernet Adapter", false},
      {6, "some VIRTUAL thing", false},
      {6, "Cisco AnyConnect VPN Virtual Miniport", false},
      {6, "Bluetooth Device (Personal Area Network)", false},
      {6, "WAN Miniport (IP)", false},
      {71, "Microsoft Wi-Fi Direct Virtual Adapter", false},
      {6, "Realtek USB GbE Family Controller", true},
  };
  // Type 6 is wired and 71 wireless; other types are dropped whatever their description. Of these
  // two, the ones whose description gives away a virtual, Bluetooth or miniport adapter are
  // dropped too, in any letter case, as "some VIRTUAL thing" shows.
  for (const auto& c : cases)
    EXPECT_EQ(adapterFrom(raw("x", c.type, true, c.description)).has_value(), c.kept)
        << c.description;
}

TEST(AdapterFromTest, HardwareAddressOfAnyLength) {
  struct Case {
    uint32_t length;
    std::string mac;
  } cases[] = {
      {0, ""},
      {1, "d8"},
      {6, "d8:bb:c1:4e:09:7a"},
      {8, "d8:bb:c1:4e:09:7a:00:ff"},
      {32, "d8:bb:c1:4e:09:7a:00:ff"},  // more than the eight bytes there are
  };
  for (const auto& c : cases) {
    RawAdapter r = raw("Ethernet", 6);
    // All eight bytes are filled each time, so only physicalLength decides how many are printed. A
    // length of 32 must stop at the eight that exist.
    r.physical = {0xd8, 0xbb, 0xc1, 0x4e, 0x09, 0x7a, 0x00, 0xff};
    r.physicalLength = c.length;
    EXPECT_EQ(adapterFrom(r)->MAC, c.mac) << c.length;
  }
}

TEST_F(NetworkTest, TheBufferGrowsUpToThreeTimes) {
  port.table = {raw("Ethernet", 6)};
  // Two overflows leave the third call to succeed, each asking with the size the call before it
  // returned: 16384, 17384, 18384. The list then holds only the real adapter, so the entries left
  // by the short calls were thrown away.
  port.overflows = 2;
  EXPECT_EQ(names(), (std::vector<std::string>{"Ethernet"}));
  EXPECT_EQ(port.sizes, (std::vector<uint32_t>{16384, 17384, 18384}));

  port.sizes.clear();
  port.overflows = 3;  // still short at the third call
  // The third call is the last, so a table that keeps growing ends in an empty list and not in an
  // endless loop.
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(port.sizes.size(), 3u);

  // The table still holds an adapter, but an error other than overflow must not let it through.
  port.overflows = 0;
  port.error = 232;
  EXPECT_TRUE(names().empty());
}

TEST_F(NetworkTest, StatusListsAdaptersThenRememberedOnes) {
  port.table = {
      raw("Wi-Fi", 71, true, "Intel Wi-Fi", {v4(192, 168, 1, 37)}, false),
      raw("Ethernet", 6, true, "Intel Ethernet", {kLinkLocal6, v4(192, 168, 1, 20)}, true),
      raw("Ethernet 2", 6, false, "Realtek", {v4(10, 1, 1, 1)}, true)};
  // "Ethernet" is both remembered and present, and must be listed once. "Ethernet 3" is remembered
  // but absent, so it comes after the present ones as down and not enabled, without ip or mac.
  store.store.withState([](State& s) { s.KnownEth = {"Ethernet 3", "Ethernet"}; });
  Json n = network.networkStatus();
  EXPECT_EQ(n["online"], true);
  EXPECT_EQ(n["ip"], "192.168.1.20");  // Wi-Fi has no gateway, Ethernet 2 is down
  EXPECT_EQ(n["adapters"], Json::parse(R"([
    {"name": "Wi-Fi", "type": "wifi", "up": true, "enabled": true, "ip": "192.168.1.37", "mac": ""},
    {"name": "Ethernet", "type": "ethernet", "up": true, "enabled": true, "ip": "192.168.1.20", "mac": ""},
    {"name": "Ethernet 2", "type": "ethernet", "up": false, "enabled": true, "ip": "10.1.1.1", "mac": ""},
    {"name": "Ethernet 3", "type": "ethernet", "up": false, "enabled": false}])"));
  // New names go to the end and the earlier order stays; the wireless adapter is never remembered,
  // and "Ethernet 2" is, although it is down.
  EXPECT_EQ(known(), (std::vector<std::string>{"Ethernet 3", "Ethernet", "Ethernet 2"}));
}

TEST_F(NetworkTest, NothingListedIsStillOnlineWithAnEmptyList) {
  port.error = 87;
  // The answer is built from this PC itself, so "online" stays true even when the adapter table
  // cannot be read.
  EXPECT_EQ(network.networkStatus(),
            (Json{{"online", true}, {"ip", ""}, {"adapters", Json::array()}}));
}

TEST_F(NetworkTest, RememberingKeepsTheFirstEightAndSavesOnlyNews) {
  for (int i = 1; i <= 9; ++i) port.table.push_back(raw("Ethernet " + std::to_string(i), 6));
  port.table.push_back(raw("Wi-Fi", 71));
  Json n = network.networkStatus();
  EXPECT_EQ(n["adapters"].size(), 10u);  // the ninth is shown while present
  auto k = known();
  // Nine wired adapters compete for eight places. The first eight keep theirs and the ninth is
  // left out, instead of pushing out the oldest.
  ASSERT_EQ(k.size(), kMaxKnownEth);
  EXPECT_EQ(k.front(), "Ethernet 1");
  EXPECT_EQ(k.back(), "Ethernet 8");

  const int writes = store.files.writes;
  (void)network.networkStatus();
  EXPECT_EQ(store.files.writes, writes);  // nothing new, nothing saved
}

// Looking for the name and adding it must be one step under the store's lock. If they were two,
// several threads could find the name missing and each add it.
TEST_F(NetworkTest, RememberingFromTwoSnapshotsAtOnceStoresANameOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) network.rememberEth("Ethernet");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(known(), (std::vector<std::string>{"Ethernet"}));
}

TEST_F(NetworkTest, SwitchRunsNetshElevatedForListedOrRememberedWiredAdapters) {
  port.table = {raw("Ethernet", 6), raw("Wi-Fi", 71)};
  // The dock's adapter is not in the table, so it can be switched on again only because its name
  // was remembered.
  store.store.withState([](State& s) { s.KnownEth = {"Dock Ethernet"}; });
  EXPECT_TRUE(network.ctlEthernetSet("Ethernet", false));
  EXPECT_TRUE(network.ctlEthernetSet("Dock Ethernet", true));
  ASSERT_EQ(programs.elevated.size(), 2u);
  EXPECT_EQ(programs.elevated[0].program, "C:\\Windows\\System32\\netsh.exe");
  // The name stands between quotes inside one parameter string, which is why names that hold a
  // quote are refused in the next test.
  EXPECT_EQ(programs.elevated[0].parameters,
            "interface set interface name=\"Ethernet\" admin=disabled");
  EXPECT_EQ(programs.elevated[1].parameters,
            "interface set interface name=\"Dock Ethernet\" admin=enabled");
}

TEST_F(NetworkTest, SwitchRefusesEveryOtherName) {
  port.table = {raw("Ethernet", 6), raw("Wi-Fi", 71), raw("Bad\"Name", 6),
                raw("Hyper", 6, true, "Hyper-V switch")};
  // Being listed or remembered is not enough: both the adapter and the remembered name with a
  // quote in them are refused, since the quote would end the name early and the rest would be read
  // as further parameters.
  store.store.withState([](State& s) { s.KnownEth = {"Old\" admin=enabled & calc"}; });
  struct Case {
    std::string name, error;
  } cases[] = {
      {"Wi-Fi", "adapter \"Wi-Fi\" not found"},
      {"ethernet", "adapter \"ethernet\" not found"},  // names match exactly
      {"Hyper", "adapter \"Hyper\" not found"},
      {"Nowhere", "adapter \"Nowhere\" not found"},
      {"Bad\"Name", "adapter \"Bad\\\"Name\" not found"},
      {"Old\" admin=enabled & calc", "adapter \"Old\\\" admin=enabled & calc\" not found"},
      {"Ethernet\r\nx", "adapter \"Ethernet\\x0d\\x0ax\" not found"},
  };
  // The error shows the name escaped: a quote gets a backslash, and a carriage return and line
  // feed become \x0d and \x0a, so the message stays on one line.
  for (const auto& c : cases) EXPECT_EQ(errorOf(network.ctlEthernetSet(c.name, true)), c.error);
  EXPECT_TRUE(programs.elevated.empty());
}

TEST_F(NetworkTest, SwitchGivesTheElevationSentences) {
  port.table = {raw("Ethernet", 6)};
  // 1223 is the Windows code for a prompt the user cancelled, which gets a sentence of its own. An
  // exit code of 1 means the program did start and then failed.
  programs.startRc = 1223;
  EXPECT_EQ(errorOf(network.ctlEthernetSet("Ethernet", true)), kPromptDeclined);
  programs.startRc = 0;
  programs.exitCode = 1;
  EXPECT_EQ(errorOf(network.ctlEthernetSet("Ethernet", true)),
            "Windows could not change the adapter (code 1)");
}

}  // namespace
}  // namespace vsk
