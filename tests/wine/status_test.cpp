// The status snapshot over the real Windows readers (under Wine here): what Wine
// answers, the naming rules through real registry values written into the scratch
// prefix, and the powrprof calls that Wine lacks, bound by name without harm.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "controls/status.h"
#include "os/win/status.h"
#include "os/win/win.h"

namespace vsk {
namespace {

constexpr wchar_t kVersionKeyW[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Sets values of the CurrentVersion key for one test and puts back what was there
// (or removes what was not) when it ends, however it ends.
class VersionValues {
 public:
  VersionValues() {
    ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVersionKeyW, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, &key_);
  }
  ~VersionValues() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->existed) {
        ::RegSetValueExW(key_, it->name.c_str(), 0, it->type, it->data.data(),
                         static_cast<DWORD>(it->data.size()));
      } else {
        ::RegDeleteValueW(key_, it->name.c_str());
      }
    }
    if (key_) ::RegCloseKey(key_);
  }
  bool opened() const { return key_ != nullptr; }

  // bytes: the text's length in bytes to store (by default with its NUL).
  void text(const wchar_t* name, const std::wstring& value, DWORD bytes = 0) {
    save(name);
    if (bytes == 0) bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               bytes),
              ERROR_SUCCESS);
  }
  template <class T>
  void number(const wchar_t* name, DWORD type, T value) {
    save(name);
    EXPECT_EQ(
        ::RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(&value), sizeof value),
        ERROR_SUCCESS);
  }
  void remove(const wchar_t* name) {
    save(name);
    ::RegDeleteValueW(key_, name);
  }

 private:
  struct Saved {
    std::wstring name;
    bool existed = false;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  void save(const wchar_t* name) {
    for (const auto& s : saved_) {
      if (s.name == name) return;  // the first saving holds the original
    }
    Saved s;
    s.name = name;
    DWORD size = 0;
    if (::RegQueryValueExW(key_, name, nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
      s.data.resize(size);
      s.existed =
          ::RegQueryValueExW(key_, name, nullptr, &s.type, s.data.data(), &size) == ERROR_SUCCESS;
      s.data.resize(size);
    }
    saved_.push_back(std::move(s));
  }

  HKEY key_ = nullptr;
  std::vector<Saved> saved_;
};

class WinStatusTest : public ::testing::Test {
 protected:
  WinStatus machine;
  WinSystem system;
  WinEnv env;
  SystemClock clock;
};

TEST_F(WinStatusTest, WineReportsWindows7WithoutDisplayVersion) {
  StatusReader r({machine, system, env, clock});
  EXPECT_EQ(r.winVersion(), (WinVersion{"Microsoft Windows 7", "", "7601"}));
  EXPECT_EQ(r.osName(), "Microsoft Windows 7");
}

TEST_F(WinStatusTest, NamingRulesOverRealRegistryValues) {
  VersionValues values;
  ASSERT_TRUE(values.opened());
  values.text(L"ProductName", L"Windows 10 Pro");
  values.text(L"CurrentBuild", L"22631");
  values.text(L"DisplayVersion", L"23H2");
  values.number(L"UBR", REG_DWORD, DWORD{4602});
  {
    StatusReader r({machine, system, env, clock});
    EXPECT_EQ(r.winVersion(), (WinVersion{"Windows 11 Pro", "23H2", "22631.4602"}));
    EXPECT_EQ(r.osName(), "Windows 11 Pro 23H2");
  }

  // A QWORD revision, a build stored without its NUL, and ReleaseId standing in.
  values.number(L"UBR", REG_QWORD, uint64_t{4603});
  values.text(L"CurrentBuild", L"22000", 5 * sizeof(wchar_t));
  values.remove(L"DisplayVersion");
  values.text(L"ReleaseId", L"2009");
  {
    StatusReader r({machine, system, env, clock});
    EXPECT_EQ(r.winVersion(), (WinVersion{"Windows 11 Pro", "2009", "22000.4603"}));
  }

  // A revision stored as text is no number.
  values.text(L"UBR", L"77");
  values.text(L"CurrentBuild", L"19045");
  StatusReader r({machine, system, env, clock});
  EXPECT_EQ(r.winVersion(), (WinVersion{"Windows 10 Pro", "2009", "19045"}));
}

TEST_F(WinStatusTest, TheSnapshotIsWholeAndPlausible) {
  StatusReader r({machine, system, env, clock});
  Json s = r.ctlStatus();

  std::set<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"time", "computer", "user", "os", "cpu", "ram", "disks",
                                         "battery", "uptime"}))
      << "Wine cannot read the power scheme, so there is no timeout";
  EXPECT_TRUE(parseTime(s["time"].get<std::string>()).has_value()) << s["time"];
  EXPECT_EQ(s["time"].get<std::string>().find('.'), std::string::npos) << "whole seconds";
  EXPECT_FALSE(s["computer"].get<std::string>().empty());
  EXPECT_EQ(s["user"], env.get("USERNAME"));

  EXPECT_FALSE(s["cpu"]["name"].get<std::string>().empty());
  EXPECT_EQ(s["cpu"]["name"], r.cpuName());
  unsigned cores = s["cpu"]["cores"].get<unsigned>();
  EXPECT_GE(cores, 1u);
  for (double usage : {s["cpu"]["usage"].get<double>(), r.cpuUsage()}) {
    EXPECT_GE(usage, 0.0);
    EXPECT_LE(usage, 100.0 * cores);
  }

  uint64_t total = s["ram"]["total"], used = s["ram"]["used"];
  EXPECT_GT(total, used);
  EXPECT_GT(used, 0u);

  bool sawC = false;
  for (const auto& d : s["disks"]) {
    EXPECT_EQ(d["drive"].get<std::string>().size(), 2u);
    EXPECT_GT(d["total"].get<uint64_t>(), 0u);
    if (d["drive"] == "C:") sawC = true;
  }
  EXPECT_TRUE(sawC) << s["disks"];

  EXPECT_EQ(s["battery"], Json::parse(R"({"present": false, "plugged": true})"));
  EXPECT_GT(s["uptime"].get<uint64_t>(), 0u);
  EXPECT_EQ(r.screenTimeout(), std::nullopt);
}

}  // namespace
}  // namespace vsk
