// Screen brightness through a scripted WMI and DDC/CI: the level arithmetic,
// naming the monitors, listing, setting one screen or all of them, and the WMI
// steps with their failure sentences.
#include "controls/brightness.h"

#include <gtest/gtest.h>

#include <map>

#include "os/sim/audio.h"

namespace vsk {
namespace {

using Strings = std::vector<std::string>;

constexpr HResult kFailed = static_cast<HResult>(0x80041001);  // WBEM_E_FAILED

// The WMI side: the panel's reading and the HRESULT of every step by name.
struct FakeWmiScript {
  // The default is a panel that reads 70 as a single byte.
  std::optional<WmiValue> current = WmiValue{kVtUi1, 70, {}};  // nullopt: no panel
  std::optional<std::string> path = "PANEL-PATH";
  // A step that is not in the map succeeds, so a test names just the step it wants to fail.
  std::map<std::string, HResult> fails;  // "locator", "connect", "query", "class", ...
  Strings journal;
  // WMI fakes that exist right now. It has to be back at 0 after each test, which shows that the
  // code released what it was given.
  int live = 0;
  HResult step(const std::string& name) {
    auto it = fails.find(name);
    return it == fails.end() ? kOk : it->second;
  }
};

// Base of the WMI fakes: being built adds one to the script's count and being destroyed takes one
// away, so an object that is kept too long shows up as a number above 0.
struct Live {
  explicit Live(FakeWmiScript& s) : s(s) { ++s.live; }
  ~Live() { --s.live; }
  FakeWmiScript& s;
};

// Stands for a result row, a class and a set of method parameters alike; they differ just in the
// values they are built with.
class FakeObject final : public WmiObject, Live {
 public:
  FakeObject(FakeWmiScript& s, std::map<std::string, WmiValue> values)
      : Live(s), values_(std::move(values)) {}
  HResult get(const std::string& name, WmiValue& out) override {
    auto it = values_.find(name);
    // A property that was not supplied is an error and not an empty value. This is how a row
    // without __PATH appears to the code.
    if (it == values_.end()) return kFailed;
    out = it->second;
    return kOk;
  }
  HResult put(const std::string& name, const WmiValue& v) override {
    // Written as name, type number and bits, so a test sees the variant type as well: a byte of 80
    // gives "put Brightness 17:80".
    s.journal.push_back("put " + name + " " + std::to_string(v.type) + ":" +
                        std::to_string(v.bits));
    return kOk;
  }
  HResult spawnInstance(std::unique_ptr<WmiObject>& out) override {
    if (HResult hr = s.step("spawn"); hr != kOk) return hr;
    out = std::make_unique<FakeObject>(s, std::map<std::string, WmiValue>{});
    return kOk;
  }
  HResult method(const std::string&, std::unique_ptr<WmiObject>& out) override {
    if (HResult hr = s.step("method"); hr != kOk) return hr;
    out = std::make_unique<FakeObject>(s, std::map<std::string, WmiValue>{});
    return kOk;
  }

 private:
  std::map<std::string, WmiValue> values_;
};

class FakeResults final : public WmiEnumerator, Live {
 public:
  FakeResults(FakeWmiScript& s, std::unique_ptr<WmiObject> first)
      : Live(s), first_(std::move(first)) {}
  // Gives its one row on the first call. Moving it out leaves the pointer null, so a later call
  // returns no row and 1, which is S_FALSE, the usual end of a WMI enumeration.
  HResult next(uint32_t timeout, std::unique_ptr<WmiObject>& out, uint32_t& returned) override {
    EXPECT_EQ(timeout, 5000u);
    returned = first_ ? 1 : 0;
    out = std::move(first_);
    return returned ? kOk : 1;
  }

 private:
  std::unique_ptr<WmiObject> first_;
};

class FakeServices final : public WmiServices, Live {
 public:
  using Live::Live;
  void setProxyBlanket() override {}
  HResult getObject(const std::string&, std::unique_ptr<WmiObject>& out) override {
    if (HResult hr = s.step("class"); hr != kOk) return hr;
    out = std::make_unique<FakeObject>(s, std::map<std::string, WmiValue>{});
    return kOk;
  }
  HResult execQuery(const std::string& query, std::unique_ptr<WmiEnumerator>& out) override {
    if (HResult hr = s.step("query"); hr != kOk) return hr;
    std::unique_ptr<WmiObject> first;
    // The reading and the control are two WMI classes, told apart here by the word "Methods" in
    // the query text. Without a panel both queries succeed with no rows; a failing "query" step
    // hits both.
    const bool methods = query.find("Methods") != std::string::npos;
    if (s.current && !methods) {
      first = std::make_unique<FakeObject>(
          s, std::map<std::string, WmiValue>{{"CurrentBrightness", *s.current}});
    } else if (s.current && methods) {
      std::map<std::string, WmiValue> v;
      if (s.path) v["__PATH"] = WmiValue{kVtBstr, 0, s.path};
      first = std::make_unique<FakeObject>(s, v);
    }
    out = std::make_unique<FakeResults>(s, std::move(first));
    return kOk;
  }
  HResult execMethod(const std::string& path, const std::string& method, WmiObject&) override {
    // Recorded before the result is decided, so an attempt that fails is in the journal too.
    s.journal.push_back("exec " + path + " " + method);
    return s.step("exec");
  }
};

class FakeLocator final : public WmiLocator, Live {
 public:
  using Live::Live;
  HResult connect(const std::string& ns, std::unique_ptr<WmiServices>& out) override {
    EXPECT_EQ(ns, "ROOT\\WMI");
    if (HResult hr = s.step("connect"); hr != kOk) return hr;
    out = std::make_unique<FakeServices>(s);
    return kOk;
  }
};

class FakeWmi final : public WmiPort {
 public:
  FakeWmiScript script;
  HResult createLocator(std::unique_ptr<WmiLocator>& out) override {
    if (HResult hr = script.step("locator"); hr != kOk) return hr;
    out = std::make_unique<FakeLocator>(script);
    return kOk;
  }
};

struct FakeMonitor {
  std::string description;
  uint32_t min = 0, current = 50, max = 100;
  // The first makes reading the monitor fail, the second makes setting it fail, so a monitor can
  // be listed and still refuse a change.
  bool answers = true, accepts = true;
};

// Displays, each with its physical monitors; handles are 100 × display + place.
class FakeDdc final : public DdcPort {
 public:
  std::vector<std::vector<FakeMonitor>> displayList;
  std::map<uintptr_t, uint32_t> countOverride;  // what the count call says for a display
  Strings journal;
  int listed = 0;  // physical monitors handed out and not yet destroyed

  std::vector<uintptr_t> displays() override {
    std::vector<uintptr_t> out;
    // Handles start at 1, which leaves 0 as a handle that find() can reject.
    for (size_t i = 0; i < displayList.size(); ++i) out.push_back(i + 1);
    return out;
  }
  bool physicalCount(uintptr_t d, uint32_t& count) override {
    if (auto it = countOverride.find(d); it != countOverride.end()) {
      count = it->second;
      return true;
    }
    count = static_cast<uint32_t>(displayList[d - 1].size());
    return true;
  }
  bool physicalMonitors(uintptr_t d, uint32_t count, std::vector<PhysicalMonitor>& out) override {
    out.clear();
    for (uint32_t i = 0; i < count; ++i) {
      out.push_back(
          {d * 100 + i, i < displayList[d - 1].size() ? displayList[d - 1][i].description : ""});
    }
    // Counts the handles given out; destroy() takes them off again and TearDown expects 0. Every
    // successful call therefore needs a matching destroy.
    listed += static_cast<int>(count);
    return true;
  }
  void destroy(const std::vector<PhysicalMonitor>& monitors) override {
    listed -= static_cast<int>(monitors.size());
  }
  bool getBrightness(uintptr_t h, uint32_t& mn, uint32_t& cur, uint32_t& mx) override {
    FakeMonitor* m = find(h);
    if (!m || !m->answers) return false;
    mn = m->min, cur = m->current, mx = m->max;
    return true;
  }
  bool setBrightness(uintptr_t h, uint32_t value) override {
    journal.push_back("set " + std::to_string(h) + " " + std::to_string(value));
    FakeMonitor* m = find(h);
    if (!m || !m->accepts) return false;
    m->current = value;
    return true;
  }

 private:
  // Splits a handle back into display and place: 201 is the second monitor of display 2. Handles
  // that match nothing give null, which the callers turn into a failed call.
  FakeMonitor* find(uintptr_t h) {
    size_t d = h / 100, i = h % 100;
    if (d == 0 || d > displayList.size() || i >= displayList[d - 1].size()) return nullptr;
    return &displayList[d - 1][i];
  }
};

TEST(DdcArithmetic, LevelsAndValuesInTheMonitorsRange) {
  struct Case {
    uint32_t min, current, max;
    std::optional<int> level;
  } cases[] = {
      {0, 50, 100, 50},
      {10, 35, 60, 50},
      {0, 0, 255, 0},
      {0, 254, 255, 99},
      {5, 5, 5, std::nullopt},
      {0, 0, 0, std::nullopt},
      {60, 30, 10, std::nullopt},
      {0, 80, 50, 100},  // the current value above the maximum
      {20, 10, 60, 0},   // below the minimum
  };
  // The level is the share of the range in percent, cut and not rounded: 35 in 10 to 60 is 25 of
  // 50, so 50, and 254 of 255 is 99.6, so 99. A range that is empty or upside down has no level,
  // and readings outside the range are held to 0 or 100.
  for (const Case& c : cases) {
    EXPECT_EQ(ddcLevelFrom(c.min, c.current, c.max), c.level)
        << c.min << " " << c.current << " " << c.max;
  }
  // The way back: 30 percent of the 50 steps between 10 and 60 is 15, added to the minimum gives
  // 25. For 33 percent of 255 the exact 84.15 becomes 84.
  EXPECT_EQ(ddcValueFor(10, 60, 30), 25u);
  EXPECT_EQ(ddcValueFor(0, 255, 100), 255u);
  EXPECT_EQ(ddcValueFor(0, 255, 33), 84u);
  EXPECT_EQ(ddcValueFor(7, 7, 50), 7u);
}

// Blanks around a description are dropped first. The generic name is replaced by a number whatever
// its case, but only when it is the whole description: with "(2)" after it, it is kept.
TEST(MonitorName, DescriptionOrANumber) {
  EXPECT_EQ(monitorName("  DELL U2720Q \t", 1), "DELL U2720Q");
  EXPECT_EQ(monitorName("", 2), "Monitor 2");
  EXPECT_EQ(monitorName("  ", 3), "Monitor 3");
  EXPECT_EQ(monitorName("generic pnp monitor", 1), "Monitor 1");
  EXPECT_EQ(monitorName("Generic PnP Monitor (2)", 1), "Generic PnP Monitor (2)");
}

class BrightnessTest : public ::testing::Test {
 protected:
  // Runs after every test of this fixture, so tests that are about something else check the
  // release of objects and handles too.
  void TearDown() override {
    EXPECT_EQ(wmi.script.live, 0) << "a WMI object outlived its work";
    EXPECT_EQ(ddc.listed, 0) << "physical monitors were not destroyed";
  }
  // An empty text stands for success, which lets one comparison cover both outcomes.
  std::string errorOf(const Result<void>& r) { return r ? "" : r.error().text; }

  FakeWmi wmi;
  FakeDdc ddc;
  SimCom com;
  SystemClock clock;
  ComWorkers workers{com, clock};
  // Declared last because it is built from the three above; it is also destroyed first, while they
  // still exist.
  Brightness brightness{wmi, ddc, workers};
};

TEST_F(BrightnessTest, ALaptopWithAGenericMonitor) {
  // The panel takes index 0 and the external screen follows at 1, yet it is called "Monitor 1",
  // because external monitors are numbered on their own.
  ddc.displayList = {{{"Generic PnP Monitor", 0, 75, 100}}};
  EXPECT_EQ(brightness.monitors(), (std::vector<Monitor>{{0, "Built-in display", 70, "wmi", 0},
                                                         {1, "Monitor 1", 75, "ddc", 0}}));
  EXPECT_EQ(brightness.brightnessStatus(),
            (Json{{"monitors",
                   {{{"index", 0}, {"name", "Built-in display"}, {"level", 70}},
                    {{"index", 1}, {"name", "Monitor 1"}, {"level", 75}}}}}));
}

TEST_F(BrightnessTest, ADesktopNamesItsMonitorsAndLeavesOutWhatDoesNotRead) {
  wmi.script.current.reset();
  ddc.displayList = {{{" DELL U2720Q ", 0, 40, 100}},
                     {{"Broken", 0, 0, 0}, {"Quiet", 0, 10, 100, false}},
                     {{"", 10, 35, 60}}};
  // Two counts differ here. The index and the number in the name count the monitors that are
  // listed, so the nameless one is second. The last field counts physical monitors, including the
  // two that gave no reading, so it is 3. Its level is 25 of 50 steps, which is 50.
  EXPECT_EQ(brightness.monitors(), (std::vector<Monitor>{{0, "DELL U2720Q", 40, "ddc", 0},
                                                         {1, "Monitor 2", 50, "ddc", 3}}));
}

TEST_F(BrightnessTest, DisplaysWithoutOrWithTooManyMonitorsGiveNone) {
  wmi.script.current.reset();
  // Nine monitors on one display are too many and the second display has none. Both are passed
  // over without using up positions, so the last field for "Solo" is 0.
  ddc.displayList = {std::vector<FakeMonitor>(9, FakeMonitor{"Wall"}), {}, {{"Solo"}}};
  EXPECT_EQ(brightness.monitors(), (std::vector<Monitor>{{0, "Solo", 50, "ddc", 0}}));
  EXPECT_EQ(brightness.brightnessStatus(),
            (Json{{"monitors", {{{"index", 0}, {"name", "Solo"}, {"level", 50}}}}}));
  ddc.displayList.clear();
  EXPECT_EQ(brightness.brightnessStatus(), (Json{{"monitors", Json::array()}}));
}

TEST_F(BrightnessTest, ThePanelsReadingTypes) {
  struct Case {
    WmiValue value;
    // Integer types are read by their low byte alone, so 0x1234 gives 0x34, which is 52. A text is
    // not converted even when it spells a number.
    std::optional<int> level;
  } cases[] = {{{kVtUi1, 70, {}}, 70},
               {{kVtI4, 0x1234, {}}, 0x34},
               {{kVtI2, 100, {}}, 100},
               {{kVtUi4, 0, {}}, 0},
               {{kVtBstr, 0, "70"}, std::nullopt},
               {{kVtEmpty, 0, {}}, std::nullopt}};
  for (const Case& c : cases) {
    wmi.script.current = c.value;
    auto level = brightness.wmiBrightness();
    EXPECT_EQ(level ? std::optional<int>(*level) : std::nullopt, c.level) << c.value.type;
  }
}

TEST_F(BrightnessTest, SettingOneScreenOrAll) {
  ddc.displayList = {{{"A", 10, 35, 60}}, {{"B"}}};
  // Index 1 is "A", since the panel is 0. Its range is 10 to 60, so 30 percent is sent as 25, and
  // the panel must not be touched.
  ASSERT_EQ(errorOf(brightness.ctlBrightnessSet(30, 1)), "");
  EXPECT_EQ(ddc.journal, (Strings{"set 100 25"}));
  EXPECT_TRUE(wmi.script.journal.empty());

  ddc.journal.clear();
  // -1 means every screen. 80 percent becomes 50 for "A" (10 plus 40) and 80 for "B", whose range
  // is 0 to 100. The panel takes the percentage as it is, as a byte (type 17), after a Timeout of
  // 0 (type 3).
  ASSERT_EQ(errorOf(brightness.ctlBrightnessSet(80, -1)), "");
  EXPECT_EQ(wmi.script.journal, (Strings{"put Timeout 3:0", "put Brightness 17:80",
                                         "exec PANEL-PATH WmiSetBrightness"}));
  EXPECT_EQ(ddc.journal, (Strings{"set 100 50", "set 200 80"}));
}

TEST_F(BrightnessTest, PartialSuccessWithEveryScreenAndTheFirstFailureOtherwise) {
  ddc.displayList = {{{"Refuses", 0, 50, 100, true, false}}};
  EXPECT_EQ(errorOf(brightness.ctlBrightnessSet(40, -1)), "");  // the panel took it
  EXPECT_EQ(errorOf(brightness.ctlBrightnessSet(40, 1)), "Refuses did not accept the change");
  // Now the panel fails as well as the monitor. With no success left, the error given is that of
  // the first screen in the list, the panel.
  wmi.script.fails["exec"] = kFailed;
  EXPECT_EQ(errorOf(brightness.ctlBrightnessSet(40, -1)),
            "Setting the brightness failed (0x80041001)");
  EXPECT_EQ(errorOf(brightness.ctlBrightnessSet(40, 5)), kScreenNotFound);
}

TEST_F(BrightnessTest, NoScreenAtAll) {
  wmi.script.current.reset();
  EXPECT_EQ(errorOf(brightness.ctlBrightnessSet(40, -1)), kNoBrightness);
  // A WMI that can't be reached counts as having no panel while listing, so the answer is still
  // that no screen can be set. With an empty list, index 0 gets this answer too and not
  // kScreenNotFound.
  wmi.script.fails["locator"] = kFailed;
  EXPECT_EQ(errorOf(brightness.ctlBrightnessSet(40, 0)), kNoBrightness);
}

TEST_F(BrightnessTest, AMonitorGoneBetweenListingAndSettingCountsAsSet) {
  ddc.displayList = {{{"A"}}};
  wmi.script.current.reset();
  // Listed once for the list, once more for the setting: by then it is gone.
  struct Vanishing final : DdcPort {
    FakeDdc& inner;
    int lists = 0;
    explicit Vanishing(FakeDdc& d) : inner(d) {}
    std::vector<uintptr_t> displays() override {
      // The first call gives the real displays and each later one gives none, as if the cable had
      // been pulled in between.
      return ++lists > 1 ? std::vector<uintptr_t>{} : inner.displays();
    }
    bool physicalCount(uintptr_t d, uint32_t& c) override { return inner.physicalCount(d, c); }
    bool physicalMonitors(uintptr_t d, uint32_t c, std::vector<PhysicalMonitor>& o) override {
      return inner.physicalMonitors(d, c, o);
    }
    void destroy(const std::vector<PhysicalMonitor>& m) override { inner.destroy(m); }
    bool getBrightness(uintptr_t h, uint32_t& a, uint32_t& b, uint32_t& c) override {
      return inner.getBrightness(h, a, b, c);
    }
    bool setBrightness(uintptr_t h, uint32_t v) override { return inner.setBrightness(h, v); }
  } vanishing{ddc};
  Brightness b{wmi, vanishing, workers};
  // The screen was found in the list, so the call reports success although no value was sent, as
  // the empty journal shows.
  EXPECT_EQ(errorOf(b.ctlBrightnessSet(40, 0)), "");
  EXPECT_TRUE(ddc.journal.empty());
}

TEST_F(BrightnessTest, WmiStepsHaveTheirSentences) {
  struct Case {
    std::string name;
    // Breaks one step of an otherwise working script; the steps before it succeed, so the sentence
    // belongs to that step.
    std::function<void(FakeWmiScript&)> setup;
    std::string error;
  } cases[] = {
      {"no locator", [](FakeWmiScript& s) { s.fails["locator"] = kFailed; },
       "WMI failed (0x80041001)"},
      {"no namespace", [](FakeWmiScript& s) { s.fails["connect"] = kFailed; },
       "WMI connect failed (0x80041001)"},
      {"no methods object", [](FakeWmiScript& s) { s.fails["query"] = kFailed; },
       kPanelNotChangeable},
      {"no path", [](FakeWmiScript& s) { s.path.reset(); }, kBrightnessControlMissing},
      {"no class", [](FakeWmiScript& s) { s.fails["class"] = kFailed; },
       "Brightness class failed (0x80041001)"},
      {"no method", [](FakeWmiScript& s) { s.fails["method"] = kFailed; },
       "Brightness method failed (0x80041001)"},
      {"no parameters", [](FakeWmiScript& s) { s.fails["spawn"] = kFailed; },
       "Brightness parameters failed (0x80041001)"},
  };
  for (const Case& c : cases) {
    // A new script for each case, so that one failure does not carry over to the next.
    FakeWmi w;
    c.setup(w.script);
    // Called directly, without listing first. A failing locator therefore gives its own sentence
    // here, where ctlBrightnessSet would say that there is no screen.
    EXPECT_EQ(errorOf(wmiSetBrightness(w, 50)), c.error) << c.name;
    // Each early return must release what the earlier steps created. These scripts are local, so
    // TearDown does not see them.
    EXPECT_EQ(w.script.live, 0) << c.name;
  }
}

}  // namespace
}  // namespace vsk
