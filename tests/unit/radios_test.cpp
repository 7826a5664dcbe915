// The radio switch through a scripted Windows radio class and a fake clock:
// reading and switching a kind of radio, the access request, the wait for an
// operation's end and its limit, and every failure sentence.
#include "controls/radios.h"

#include <gtest/gtest.h>

#include <chrono>

#include "os/sim/audio.h"
#include "unit/fake_radios.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using namespace std::chrono_literals;
using test::FakeRadio;
using test::FakeRadioPort;
using Strings = std::vector<std::string>;

// The top bit marks an HRESULT as a failure, and the cast carries these bit patterns into HResult.
constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);
constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);

// Members are built in the order they are declared, and Radios takes the port, the workers and the
// clock, so it must stay last. The workers run on a real SystemClock while Radios gets the fake
// one, which keeps the pauses recorded in clock down to those of the radio code.
class RadiosTest : public ::testing::Test {
 protected:
  // Looks at the fixture's port alone, so a test that builds its own FakeRadioPort has to check
  // that one's count itself.
  void TearDown() override { EXPECT_EQ(port.live, 0) << "an object outlived its operation"; }
  // Success becomes an empty string, which lets one EXPECT_EQ cover both outcomes and print the
  // sentence when they differ.
  std::string errorOf(const Result<void>& r) { return r ? "" : r.error().text; }

  FakeRadioPort port;
  SimCom com;
  SystemClock comClock;
  ComWorkers workers{com, comClock};
  test::FakeClock clock;
  Radios radios{port, workers, clock};
};

// A kind is present when at least one radio of it is listed, and on when at least one of those is
// kRadioOn. States 3 and 0 therefore count as present but off, and one radio that is on outweighs
// another that is off.
TEST_F(RadiosTest, StateOfAKind) {
  struct Case {
    std::string name;
    std::vector<FakeRadio> radios;
    bool present, on;
  } cases[] = {
      {"none", {}, false, false},
      {"only Wi-Fi", {{RadioKind::wifi, kRadioOn}}, false, false},
      {"on", {{RadioKind::bluetooth, kRadioOn}}, true, true},
      {"off", {{RadioKind::bluetooth, kRadioOff}}, true, false},
      {"disabled", {{RadioKind::bluetooth, 3}}, true, false},
      {"unknown", {{RadioKind::bluetooth, 0}}, true, false},
      {"one of two on",
       {{RadioKind::bluetooth, kRadioOff}, {RadioKind::bluetooth, kRadioOn}},
       true,
       true},
  };
  for (const Case& c : cases) {
    port.radios = c.radios;
    RadioReading r = radios.radioState(RadioKind::bluetooth);
    EXPECT_EQ(r.present, c.present) << c.name;
    EXPECT_EQ(r.on, c.on) << c.name;
    // The Bluetooth status must agree with the plain reading of the same radios.
    EXPECT_EQ(radios.bluetoothStatus(), (Json{{"present", c.present}, {"on", c.on}})) << c.name;
  }
  // Each status snapshot reads the radios: their operations are waited on, not
  // looked at in pauses.
  EXPECT_TRUE(clock.slept().empty());
  EXPECT_FALSE(port.waits().empty());
}

TEST_F(RadiosTest, SwitchingSetsEveryRadioOfTheKind) {
  port.radios = {{RadioKind::bluetooth, kRadioOn},
                 {RadioKind::wifi, kRadioOn},
                 {RadioKind::bluetooth, kRadioOn}};
  ASSERT_EQ(errorOf(radios.ctlBluetoothRadio(false)), "");
  EXPECT_EQ(port.radios[0].state, kRadioOff);
  EXPECT_EQ(port.radios[1].state, kRadioOn);
  EXPECT_EQ(port.radios[2].state, kRadioOff);
  // Access is asked for once, before the list. Each radio is then fetched by index, and "set 0 2"
  // means radio 0 was given state 2, off. Radio 1 is fetched to learn its kind but never set,
  // because it is Wi-Fi.
  EXPECT_EQ(port.journal(),
            (Strings{"access", "list", "at 0", "set 0 2", "at 1", "at 2", "set 2 2"}));
}

TEST_F(RadiosTest, TheFirstRefusingRadioEndsTheLoop) {
  port.radios = {{RadioKind::wifi, kRadioOff}, {RadioKind::wifi, kRadioOff}};
  // The general access request still succeeds here; the refusal comes from this one radio when it
  // is set. That is why the journal reaches "set 0 1" and has no "at 1".
  port.radios[0].setAccess = kAccessDeniedByUser;
  EXPECT_EQ(errorOf(radios.radioSet(RadioKind::wifi, true)), kRadioNotAllowed);
  EXPECT_EQ(port.journal(), (Strings{"access", "list", "at 0", "set 0 1"}));
}

TEST_F(RadiosTest, OnlyTheFirst16RadiosAreLookedAt) {
  port.radios.assign(20, FakeRadio{RadioKind::fm, kRadioOn});
  // Index 16 is the seventeenth radio, one past the limit, so the last index fetched is 15 and the
  // one Bluetooth radio goes unseen. Reading has the same limit as switching.
  port.radios[16].kind = RadioKind::bluetooth;
  EXPECT_EQ(errorOf(radios.ctlBluetoothRadio(true)), kNoBluetooth);
  EXPECT_EQ(port.journal().back(), "at 15");
  EXPECT_FALSE(radios.radioState(RadioKind::bluetooth).present);
}

// The end of an operation is either waited on through a completed handler or, when the port
// refuses the handler, looked for in pauses of 50 ms. Both ways stop after 10 s, and 10 s / 50 ms
// gives the 200 looks in the second row.
TEST_F(RadiosTest, AnOperationThatNeverEndsStopsAtTheLimit) {
  struct Case {
    std::string name;
    HResult completedHandler;
    size_t waits, sleeps;
  } cases[] = {
      // The access answer and the list end at once; the switch waits out 10 s.
      {"its end waited on", kOk, 3, 0},
      // Two looks each for the access answer and the list, then 200 more.
      {"no handler taken: looked at", kNoInterface, 0, 2 + 2 + 200},
  };
  for (const Case& c : cases) {
    FakeRadioPort p;
    p.completedHandler = c.completedHandler;
    p.radios = {{RadioKind::bluetooth, kRadioOn}};
    // The switch operation stays in the started state, so nothing but the limit can end it.
    p.radios[0].setEnds = kAsyncStarted;
    test::FakeClock fake;
    Radios r{p, workers, fake};
    EXPECT_EQ(errorOf(r.ctlBluetoothRadio(false)), kComTimeout) << c.name;
    auto waits = p.waits();
    EXPECT_EQ(waits.size(), c.waits) << c.name;
    // Each operation is given the full 10 s; the limit is not shared out among the three.
    for (auto d : waits) EXPECT_EQ(d, 10s) << c.name;
    auto slept = fake.slept();
    EXPECT_EQ(slept.size(), c.sleeps) << c.name;
    for (auto d : slept) EXPECT_EQ(d, 50ms) << c.name;
    // Giving up on an operation must still release it and everything fetched before it.
    EXPECT_EQ(p.live, 0) << c.name;
  }
}

// Each row breaks one thing in a port that otherwise works. A listing or switch call that is
// refused outright reports its code, while one that starts and then ends badly gets a fixed
// sentence without a code.
TEST_F(RadiosTest, FailuresHaveTheirSentences) {
  struct Case {
    std::string name;
    std::function<void(FakeRadioPort&)> setup;
    std::string error;
  } cases[] = {
      {"no string", [](FakeRadioPort& p) { p.name = kNoInterface; },
       "Radio API failed (0x80004002)"},
      {"class not registered", [](FakeRadioPort& p) { p.factory = kClassNotRegistered; },
       kRadioSwitchMissing},
      {"denied by the user", [](FakeRadioPort& p) { p.access = kAccessDeniedByUser; },
       kRadiosDenied},
      {"denied by the system", [](FakeRadioPort& p) { p.access = kAccessDeniedBySystem; },
       kRadiosDenied},
      {"listing refused", [](FakeRadioPort& p) { p.listing = kClassNotRegistered; },
       "Listing radios failed (0x80040154)"},
      {"listing ends in error", [](FakeRadioPort& p) { p.listingEnds = kAsyncError; },
       kCouldNotListRadios},
      {"listing gives no list", [](FakeRadioPort& p) { p.listGivesNull = true; },
       kCouldNotListRadios},
      {"no async info", [](FakeRadioPort& p) { p.info = kNoInterface; },
       // the access answer's failure is dropped; the list's is not
       kCouldNotListRadios},
      {"switch refused", [](FakeRadioPort& p) { p.radios[0].setState = kNoInterface; },
       "Switching the radio failed (0x80004002)"},
      {"switch cancelled", [](FakeRadioPort& p) { p.radios[0].setEnds = kAsyncCanceled; },
       kRadioChangeFailed},
      {"switch ends in error", [](FakeRadioPort& p) { p.radios[0].setEnds = kAsyncError; },
       kRadioChangeFailed},
      {"radio not listed", [](FakeRadioPort& p) { p.radios[0].at = kNoInterface; }, kNoBluetooth},
  };
  for (const Case& c : cases) {
    FakeRadioPort p;
    p.radios = {{RadioKind::bluetooth, kRadioOn}};
    c.setup(p);
    Radios r{p, workers, clock};
    EXPECT_EQ(errorOf(r.ctlBluetoothRadio(false)), c.error) << c.name;
    // A radio that cannot be switched can still be read.
    const bool readable = c.name.starts_with("switch");
    // The row's name decides this expectation: rows beginning with "switch" fail only once the
    // radio is set, so reading still works. A new or renamed row must keep to that prefix rule.
    EXPECT_EQ(r.radioState(RadioKind::bluetooth).present, readable) << c.name;
    EXPECT_EQ(p.live, 0) << c.name;
  }
}

TEST_F(RadiosTest, WaitAsyncReportsTheResultStep) {
  port.radios = {{RadioKind::bluetooth, kRadioOn}};
  // This fails the result step of every operation on the port, not just that of the list.
  port.results = kNoInterface;
  // The access answer cannot be fetched (dropped); the list cannot either.
  EXPECT_EQ(errorOf(radios.radioSet(RadioKind::bluetooth, true)), kCouldNotListRadios);

  test::FakeRadioPort p;
  // The operation has already ended at the first look, so the result step is the only one left to
  // fail.
  p.looksBeforeEnd = 0;
  p.results = kNoInterface;
  test::FakeOperation<uint32_t> op(p, kAsyncCompleted, [] { return 1u; });
  uint32_t out = 0;
  // Called directly because radioSet replaces this sentence with kCouldNotListRadios, as the first
  // half shows.
  auto r = waitAsync(op, out, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Radio API result failed (0x80004002)");
}

TEST_F(RadiosTest, AnAccessRequestThatCannotBeMadeIsPassedOver) {
  port.radios = {{RadioKind::bluetooth, kRadioOff}};
  // Here the request call itself fails, and switching goes on without an answer. An answer that
  // says no is different: it stops the switch with kRadiosDenied.
  port.request = kNoInterface;
  EXPECT_EQ(errorOf(radios.ctlBluetoothRadio(true)), "");
  EXPECT_EQ(port.radios[0].state, kRadioOn);
}

}  // namespace
}  // namespace vsk
