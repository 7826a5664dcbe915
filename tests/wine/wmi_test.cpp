// The WMI port's objects over Wine's real WMI: classes that Wine has stand in
// for the brightness classes it lacks, so that reading values of each type,
// writing a method's arguments and calling the method go through our wrappers
// as the brightness controls use them.
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "os/win/brightness.h"
#include "os/win/wide.h"

namespace vsk {
namespace {

// COM for the test's own thread, as the program's COM workers have it.
class WmiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { ::CoUninitialize(); }

  std::unique_ptr<WmiServices> connect(const std::string& ns) {
    std::unique_ptr<WmiLocator> locator;
    if (FAILED(port_.createLocator(locator)) || !locator) return nullptr;
    std::unique_ptr<WmiServices> services;
    if (FAILED(locator->connect(ns, services))) return nullptr;
    if (services) services->setProxyBlanket();
    return services;
  }

  // The first object of a class, from a query.
  std::unique_ptr<WmiObject> first(WmiServices& services, const std::string& wmiClass) {
    std::unique_ptr<WmiEnumerator> results;
    if (FAILED(services.execQuery("SELECT * FROM " + wmiClass, results)) || !results)
      return nullptr;
    std::unique_ptr<WmiObject> object;
    uint32_t returned = 0;
    if (results->next(5000, object, returned) != 0 || returned != 1) return nullptr;
    return object;
  }

 private:
  WinWmi port_;
};

std::string computerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = std::size(name);
  return ::GetComputerNameW(name, &n) ? toUtf8(std::wstring_view(name, n)) : "";
}

TEST_F(WmiTest, PropertiesReadInTheTypesWindowsGivesThem) {
  auto services = connect("ROOT\\CIMV2");
  ASSERT_TRUE(services);
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);

  struct Case {
    const char* wmiClass;
    const char* property;
    uint16_t type;
    std::optional<uint64_t> bits;     // when the value is known here
    std::optional<std::string> text;  // likewise
  } cases[] = {
      {"Win32_ComputerSystem", "Name", kVtBstr, 0, computerName()},
      {"Win32_Processor", "NumberOfLogicalProcessors", kVtI4, system.dwNumberOfProcessors, {}},
      {"Win32_OperatingSystem", "CurrentTimeZone", kVtI2, {}, {}},  // a signed 16-bit number
      {"Win32_BIOS", "SystemBiosMajorVersion", kVtUi1, {}, {}},     // an 8-bit one
      {"Win32_OperatingSystem", "Primary", 11, 0, {}},  // VT_BOOL: read as its type only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wmiClass) + "." + c.property);
    auto object = first(*services, c.wmiClass);
    ASSERT_TRUE(object);
    WmiValue v;
    ASSERT_EQ(object->get(c.property, v), 0);
    EXPECT_EQ(v.type, c.type);
    if (c.bits) {
      EXPECT_EQ(v.bits, *c.bits);
    }
    if (c.type == kVtI2) {
      EXPECT_LE(v.bits, 0xFFFFu) << "kept to its 16 bits";
    }
    if (c.type == kVtUi1) {
      EXPECT_LE(v.bits, 0xFFu);
    }
    EXPECT_EQ(v.text.has_value(), c.type == kVtBstr);
    if (c.text) {
      EXPECT_EQ(v.text, c.text);
    }
  }

  auto os = first(*services, "Win32_OperatingSystem");
  ASSERT_TRUE(os);
  WmiValue none;
  EXPECT_TRUE(FAILED(os->get("NoSuchProperty", none)));
  EXPECT_EQ(none.type, kVtEmpty);
  EXPECT_FALSE(none.text);
}

// StdRegProv's GetStringValue: a method whose arguments are written into an
// instance of its in-signature, as WmiSetBrightness's are.
TEST_F(WmiTest, AMethodsArgumentsAreWrittenAndTheMethodCalled) {
  auto services = connect("ROOT\\DEFAULT");
  ASSERT_TRUE(services);
  std::unique_ptr<WmiObject> missing;
  EXPECT_TRUE(FAILED(services->getObject("NoSuchClass", missing)));
  EXPECT_FALSE(missing);

  std::unique_ptr<WmiObject> provider;
  ASSERT_EQ(services->getObject("StdRegProv", provider), 0);
  ASSERT_TRUE(provider);
  std::unique_ptr<WmiObject> signature;
  ASSERT_EQ(provider->method("GetStringValue", signature), 0);
  ASSERT_TRUE(signature);
  std::unique_ptr<WmiObject> args;
  ASSERT_EQ(signature->spawnInstance(args), 0);
  ASSERT_TRUE(args);

  constexpr uint64_t kCurrentUser = 0x80000001;  // HKEY_CURRENT_USER
  ASSERT_EQ(args->put("hDefKey", WmiValue{kVtI4, kCurrentUser, {}}), 0);
  WmiValue back;
  ASSERT_EQ(args->get("hDefKey", back), 0);
  EXPECT_EQ(back.type, kVtI4);
  EXPECT_EQ(back.bits, kCurrentUser);

  // An 8-bit value into a 32-bit argument: written, or refused and the old
  // value kept; never anything else.
  HResult hr = args->put("hDefKey", WmiValue{kVtUi1, 7, {}});
  ASSERT_EQ(args->get("hDefKey", back), 0);
  EXPECT_EQ(back.bits, FAILED(hr) ? kCurrentUser : 7u);
  ASSERT_EQ(args->put("hDefKey", WmiValue{kVtI4, kCurrentUser, {}}), 0);
  // The program writes no text: refused before WMI sees it.
  EXPECT_EQ(args->put("sSubKeyName", WmiValue{kVtBstr, 0, "Software"}), E_INVALIDARG);

  EXPECT_EQ(services->execMethod("StdRegProv", "GetStringValue", *args), 0);
  EXPECT_TRUE(FAILED(services->execMethod("StdRegProv", "NoSuchMethod", *args)));
}

}  // namespace
}  // namespace vsk
