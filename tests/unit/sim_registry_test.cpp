// The simulated PC's registry of the current user: what each change leaves in
// the profile, as Windows would leave it, and the events that record it.
#include "os/sim/registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "os/sim/status.h"
#include "unit/fakes.h"

namespace vsk {
namespace {

using Change = RegistryChange;

// Each row applies one change to a PC of its own and compares both the returned result and the
// whole section, so a change that also touches an unrelated key or value fails its row.
TEST(SimRegistryTest, ChangesLeaveTheHiveAsWindowsWould) {
  // The hive is a flat map from full key path to that key's values. Software\Voskari\Sub has no
  // entry of its own and exists only because Sub\Deep does, while Software\VoskariOther begins
  // with the same letters as Software\Voskari without being its subkey. A plain text prefix match
  // would therefore delete too much.
  const Json neighbours = Json::parse(R"({
    "Software": {"Top": 1},
    "Software\\Voskari": {"Name": "old", "Other": 2},
    "Software\\Voskari\\Sub\\Deep": {"Leaf": "x"},
    "Software\\VoskariOther": {"Keep": "me"}
  })");
  struct Case {
    std::string name;
    Json before;
    Change change;
    // A value operation has two ways to fail: keyFailed when the key itself is absent, valueFailed
    // when the key is there but the value is not. A key known only through its subkeys counts as
    // present, so asking it for a value gives valueFailed. Software\Voskari\Su is only part of a
    // name, so it counts as missing.
    RegistryResult result;
    Json after;
  } cases[] = {
      {"a string in a new key", Json::object(),
       Change::setString("Software\\Voskari\\Sub",
                         "Gr\xc3\xbc\xc3\x9f"
                         "e",
                         "Caf\xc3\xa9"),
       RegistryResult::applied,
       Json{{"Software\\Voskari\\Sub",
             {{"Gr\xc3\xbc\xc3\x9f"
               "e",
               "Caf\xc3\xa9"}}}}},
      {"a dword beside other values", Json{{"Software\\Voskari", {{"Name", "x"}}}},
       Change::setDword("Software\\Voskari", "NoModify", 1), RegistryResult::applied,
       Json{{"Software\\Voskari", {{"Name", "x"}, {"NoModify", 1}}}}},
      {"an overwrite in other case keeps the first spelling", neighbours,
       Change::setDword("SOFTWARE\\voskari", "NAME", 4294967295u), RegistryResult::applied,
       [&] {
         // The change asks for SOFTWARE\voskari and NAME, yet the expected hive still has the
         // stored spelling and no second entry. 4294967295 is the largest 32-bit dword; kept as a
         // signed number it would come back as -1 and the comparison would fail.
         Json j = neighbours;
         j["Software\\Voskari"]["Name"] = 4294967295u;
         return j;
       }()},
      {"a deleted value leaves its key", neighbours,
       Change::deleteValue("software\\VOSKARI", "other"), RegistryResult::applied,
       [&] {
         // Value names match without regard to case too: the change says "other" and removes
         // "Other". "Name" stays beside it, as does the rest of the hive.
         Json j = neighbours;
         j["Software\\Voskari"].erase("Other");
         return j;
       }()},
      {"a deleted key takes its subkeys, not its neighbours", neighbours,
       Change::deleteKey("software\\voskari"), RegistryResult::applied,
       Json{{"Software", {{"Top", 1}}}, {"Software\\VoskariOther", {{"Keep", "me"}}}}},
      {"a key that holds only subkeys can be deleted", neighbours,
       Change::deleteKey("Software\\Voskari\\Sub"), RegistryResult::applied,
       [&] {
         // Sub has no entry to erase, so the visible effect is that Deep below it goes. The parent
         // Software\Voskari keeps its own values.
         Json j = neighbours;
         j.erase("Software\\Voskari\\Sub\\Deep");
         return j;
       }()},
      {"a missing value", neighbours, Change::deleteValue("Software\\Voskari", "Missing"),
       RegistryResult::valueFailed, neighbours},
      {"a value of a key that holds only subkeys", neighbours,
       Change::deleteValue("Software\\Voskari\\Sub", "Leaf"), RegistryResult::valueFailed,
       neighbours},
      {"a value of a missing key", neighbours, Change::deleteValue("Software\\Nothing", "Name"),
       RegistryResult::keyFailed, neighbours},
      {"a missing key", neighbours, Change::deleteKey("Software\\Voskari\\Su"),
       RegistryResult::keyFailed, neighbours},
      {"the whole hive", neighbours, Change::deleteKey(""), RegistryResult::keyFailed, neighbours},
  };
  for (const Case& c : cases) {
    // A fresh PC for each row keeps one row's change from leaking into the next.
    auto pc = SimPc::fromJSON({{"userRegistry", c.before}});
    SimRegistry registry(pc);
    EXPECT_EQ(registry.apply(c.change), c.result) << c.name;
    // For the failing rows the expected hive equals the starting one, which proves that a refused
    // change alters nothing.
    EXPECT_EQ(pc->section("userRegistry"), c.after) << c.name;
  }
}

// The four calls build on each other: the value deleted third is the one set first, and the last
// call names a key that was never made, so it fails and must still leave an event.
TEST(SimRegistryTest, EveryChangeIsRecordedFailedOnesToo) {
  auto pc = SimPc::fromJSON(Json::object());
  SimRegistry registry(pc);
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  EXPECT_EQ(registry.apply(Change::setString(key, "Voskari", "\"C:\\V.exe\" --background")),
            RegistryResult::applied);
  EXPECT_EQ(registry.apply(Change::setDword(key, "Count", 3)), RegistryResult::applied);
  EXPECT_EQ(registry.apply(Change::deleteValue(key, "Voskari")), RegistryResult::applied);
  EXPECT_EQ(registry.apply(Change::deleteKey("Software\\Gone")), RegistryResult::keyFailed);
  // Events come back in call order and carry only the fields their action has: deleting a value
  // records no "value", deleting a key no "name" either. The quotes and backslashes of the command
  // line are recorded unchanged.
  EXPECT_EQ(pc->events("registry"), (std::vector<Json>{
                                        {{"kind", "registry"},
                                         {"action", "set"},
                                         {"key", key},
                                         {"name", "Voskari"},
                                         {"value", "\"C:\\V.exe\" --background"},
                                         {"result", "applied"}},
                                        {{"kind", "registry"},
                                         {"action", "set"},
                                         {"key", key},
                                         {"name", "Count"},
                                         {"value", 3},
                                         {"result", "applied"}},
                                        {{"kind", "registry"},
                                         {"action", "delete_value"},
                                         {"key", key},
                                         {"name", "Voskari"},
                                         {"result", "applied"}},
                                        {{"kind", "registry"},
                                         {"action", "delete_key"},
                                         {"key", "Software\\Gone"},
                                         {"result", "key_failed"}},
                                    }));
}

// Writes and then deletes the same path in the user's registry that the machine's keys use, and
// expects the machine's copy to be unaffected.
TEST(SimRegistryTest, TheMachineKeysStayApart) {
  // The profile is found from this source file's own path, two folders up and then into sim.
  auto pc = SimPc::load(
      (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "sim" / "laptop.json")
          .string());
  ASSERT_TRUE(pc);
  const std::string key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  SimRegistry registry(pc);
  ASSERT_EQ(registry.apply(Change::setString(key, "ProductName", "Changed")),
            RegistryResult::applied);
  // Deleting the top key takes the changed one below it as well. If both registries shared their
  // storage, the open further down would return null.
  ASSERT_EQ(registry.apply(Change::deleteKey("SOFTWARE")), RegistryResult::applied);

  test::FakeClock clock;
  SimStatus status(pc, clock);
  auto machineKey = status.openLocalMachineKey(key, kKeyQueryValue);
  ASSERT_NE(machineKey, nullptr);
  // This is the raw registry text. The status snapshot reports the same laptop as Windows 11 Pro,
  // so the two names are expected to differ.
  EXPECT_EQ(machineKey->readString("ProductName"), "Windows 10 Pro");
}

}  // namespace
}  // namespace vsk
