// The adapter list over the real GetAdaptersAddresses (under Wine here: the
// Linux interfaces, with lo as a loopback that is left out).
#include <gtest/gtest.h>

#include <regex>

#include "controls/network.h"
#include "os/win/network.h"
#include "os/win/programs.h"
#include "os/win/win.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

TEST(WinNetworkTest, TheTableIsReadAndOnlyPhysicalAdaptersAreListed) {
  WinNetwork port;
  uint32_t size = 16384;
  std::vector<RawAdapter> raw;
  uint32_t rc = port.adapterAddresses(size, raw);
  ASSERT_EQ(rc, 0u);
  ASSERT_FALSE(raw.empty());  // at least the loopback
  bool loopback = false;
  for (const auto& r : raw) loopback |= r.ifType == 24;
  EXPECT_TRUE(loopback);

  // Too small a buffer: Windows asks for more.
  uint32_t tiny = 16;
  std::vector<RawAdapter> none;
  EXPECT_EQ(port.adapterAddresses(tiny, none), kErrorBufferOverflow);
  EXPECT_GT(tiny, 16u);
  EXPECT_TRUE(none.empty());

  WinPrograms programs;
  WinEnv env;
  test::StoreFixture store;
  Network network{{port, programs, env, store.store}};
  const std::regex mac("([0-9a-f]{2}(:[0-9a-f]{2})*)?");
  const std::regex ip("(\\d+\\.\\d+\\.\\d+\\.\\d+)?");
  std::vector<std::string> wired;
  for (const Adapter& a : network.adapters()) {
    EXPECT_TRUE(a.Type == "ethernet" || a.Type == "wifi") << a.Name;
    EXPECT_TRUE(std::regex_match(a.MAC, mac)) << a.MAC;
    EXPECT_TRUE(std::regex_match(a.IP, ip)) << a.IP;
    EXPECT_FALSE(a.IP.starts_with("169.254.")) << a.IP;
    if (a.Type == "ethernet") wired.push_back(a.Name);
  }
  Json status = network.networkStatus();
  EXPECT_EQ(status["online"], true);
  EXPECT_EQ(status["adapters"].size(), network.adapters().size());
  EXPECT_EQ(store.store.getState().KnownEth, wired);  // every wired one remembered

  auto r = network.ctlEthernetSet("No such adapter", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "adapter \"No such adapter\" not found");
}

}  // namespace
}  // namespace vsk
