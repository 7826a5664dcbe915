// The current user's registry changes through WinRegistry (under Wine here, in
// the test prefix): values read back with their types through RegGetValueW,
// deletes of values and whole trees, and the step that a failed change reports.
// Everything happens below HKCU\Software\VoskariTest-<process id>, which each
// test removes again.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/win/handles.h"
#include "os/win/registry.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

using Change = RegistryChange;

// The helpers read through the Win32 calls directly rather than through WinRegistry, so a change
// is checked against what the registry holds and not against the class under test. All tests of
// one process share the same root name, so each relies on the one before having cleaned up.
class WinRegistryTest : public ::testing::Test {
 protected:
  // A leftover key could make a missing value look present. When this assertion fails, the test
  // body is skipped but TearDown still runs, so the leftover goes before the next test.
  void SetUp() override { ASSERT_FALSE(exists(root)) << root << " is left from an earlier run"; }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, toWide(root).c_str()); }

  // Gives nullopt for a missing value, for one of another type, and for text that does not fit the
  // buffer.
  static std::optional<std::wstring> text(const std::string& key, const std::string& name) {
    wchar_t buf[512];
    DWORD size = sizeof buf;
    if (::RegGetValueW(HKEY_CURRENT_USER, toWide(key).c_str(), toWide(name).c_str(), RRF_RT_REG_SZ,
                       nullptr, buf, &size) != ERROR_SUCCESS)
      return std::nullopt;
    // The size comes back in bytes and counts the terminator: "Voskari" gives 16, and 16 / 2 - 1 =
    // 7 characters. An empty text gives 2, hence length 0.
    return std::wstring(buf, size / sizeof(wchar_t) - 1);  // without the NUL
  }
  // The optional keeps a stored 0 apart from a value that is missing or not a dword.
  static std::optional<DWORD> number(const std::string& key, const std::string& name) {
    DWORD value = 0, size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, toWide(key).c_str(), toWide(name).c_str(),
                       RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return value;
  }
  // Any failure to open the key counts as absent, not only a missing key.
  static bool exists(const std::string& key) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, toWide(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
      return false;
    ::RegCloseKey(h);
    return true;
  }

  const std::string root = "Software\\VoskariTest-" + std::to_string(::GetCurrentProcessId());
  WinRegistry registry;
};

TEST_F(WinRegistryTest, SetValuesReadBackWithTheirTypes) {
  // Each case expects one reading and nullopt for the other, so a value that kept its old type
  // fails. The cases run in order on one tree: the last one replaces the dword NoModify that an
  // earlier case wrote.
  struct Case {
    std::string name;
    Change change;
    std::optional<std::wstring> text;  // what reads back as REG_SZ
    std::optional<DWORD> number;       // what reads back as REG_DWORD
  } cases[] = {
      {"a string in new nested keys",
       Change::setString(root + "\\Uninstall\\Voskari\\Deep", "DisplayName", "Voskari"), L"Voskari",
       std::nullopt},
      {"a name and a text that are not ASCII",
       Change::setString(root + "\\Gr\xc3\xbc\xc3\x9f"
                                "e",
                         "N\xc3\xa4me", "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"),
       L"Caf\u00e9 \u65e5\u672c \U0001F600", std::nullopt},
      {"an empty text", Change::setString(root, "Empty", ""), L"", std::nullopt},
      {"the key's default value", Change::setString(root, "", "default"), L"default", std::nullopt},
      {"a dword", Change::setDword(root, "NoModify", 1), std::nullopt, 1},
      {"the largest dword", Change::setDword(root, "EstimatedSize", 0xFFFFFFFF), std::nullopt,
       0xFFFFFFFF},
      {"a dword over a string of that name", Change::setDword(root, "DisplayName", 7), std::nullopt,
       7},
      {"a string over a dword of that name", Change::setString(root, "NoModify", "one"), L"one",
       std::nullopt},
  };
  // Gives the case "a dword over a string of that name" its string to replace.
  ASSERT_EQ(registry.apply(Change::setString(root, "DisplayName", "before")),
            RegistryResult::applied);
  for (const Case& c : cases) {
    EXPECT_EQ(registry.apply(c.change), RegistryResult::applied) << c.name;
    EXPECT_EQ(text(c.change.key, c.change.name), c.text) << c.name;
    EXPECT_EQ(number(c.change.key, c.change.name), c.number) << c.name;
  }
}

TEST_F(WinRegistryTest, DeletesRemoveAValueOrAWholeTree) {
  // The key beside ends in VoskariOther: it shares the prefix of key but is its sibling, so
  // deleting key must leave it.
  const std::string key = root + "\\Voskari", deep = key + "\\Sub\\Deep", beside = key + "Other";
  for (const Change& c : {Change::setString(key, "Keep", "k"), Change::setDword(key, "Gone", 1),
                          Change::setString(deep, "Leaf", "x"), Change::setDword(beside, "N", 2)})
    ASSERT_EQ(registry.apply(c), RegistryResult::applied) << c.key << " " << c.name;

  EXPECT_EQ(registry.apply(Change::deleteValue(key, "Gone")), RegistryResult::applied);
  EXPECT_EQ(number(key, "Gone"), std::nullopt);
  EXPECT_EQ(text(key, "Keep"), L"k");

  EXPECT_EQ(registry.apply(Change::deleteKey(key)), RegistryResult::applied);
  EXPECT_FALSE(exists(deep));
  EXPECT_FALSE(exists(key));
  EXPECT_EQ(number(beside, "N"), 2u) << "a key whose name begins the same went too";
}

TEST_F(WinRegistryTest, AFailedChangeNamesTheStepThatFailed) {
  const std::string key = root + "\\Voskari";
  // Also creates key itself on the way to Sub, but with no values of its own.
  ASSERT_EQ(registry.apply(Change::setString(key + "\\Sub", "Leaf", "x")), RegistryResult::applied);
  // Deleting a value has two steps. With key present, the missing value fails at the second,
  // valueFailed; under Nothing the key cannot be opened, keyFailed. "Su" is only the start of the
  // existing "Sub" and must not match it.
  struct Case {
    std::string name;
    Change change;
    RegistryResult result;
  } cases[] = {
      {"a missing value", Change::deleteValue(key, "Missing"), RegistryResult::valueFailed},
      {"a value of a missing key", Change::deleteValue(root + "\\Nothing", "Name"),
       RegistryResult::keyFailed},
      {"a missing key", Change::deleteKey(key + "\\Su"), RegistryResult::keyFailed},
      {"the whole hive", Change::deleteKey(""), RegistryResult::keyFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(registry.apply(c.change), c.result) << c.name;
  EXPECT_EQ(text(key + "\\Sub", "Leaf"), L"x") << "a failed change touched what was there";
}

// Values other programs wrote: a 64-bit number is read whole, and only values of
// the integer types count as integers, whatever their size.
TEST_F(WinRegistryTest, OnlyValuesOfTheIntegerTypesReadAsIntegers) {
  const std::string key = root + "\\Written";
  // Creates the key, since RegOpenKeyExW below opens only existing ones.
  ASSERT_EQ(registry.apply(Change::setDword(key, "Dword", 7)), RegistryResult::applied);
  win::RegKey k;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, toWide(key).c_str(), 0, KEY_SET_VALUE, k.put()),
            ERROR_SUCCESS);
  struct Case {
    const wchar_t* name;
    DWORD type;
    // Built with explicit lengths because of the embedded NULs. Little-endian, the Qword bytes 08
    // to 01 read as 0x0102030405060708; cut to 32 bits they would give 0x05060708. Binary4 holds
    // the same four bytes as a dword 7, so only its type tells them apart.
    std::string bytes;
    std::optional<uint64_t> read;
  } cases[] = {
      {L"Qword", REG_QWORD, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8),
       0x0102030405060708u},
      {L"Binary4", REG_BINARY, std::string("\x07\0\0\0", 4), std::nullopt},
      {L"Text", REG_SZ, std::string("7\0\0\0", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(
        ::RegSetValueExW(k.get(), c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                         static_cast<DWORD>(c.bytes.size())),
        ERROR_SUCCESS);
    EXPECT_EQ(registry.readInteger(key, toUtf8(c.name)), c.read) << toUtf8(c.name);
  }
  EXPECT_EQ(registry.readInteger(key, "Dword"), 7u);
}

}  // namespace
}  // namespace vsk
