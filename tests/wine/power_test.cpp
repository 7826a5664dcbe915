// The power controls over the real calls (under Wine here): hidden programs with
// their output and exit codes, shutdown.exe's exact arguments checked against a
// stand-in (never the real one), the elevated start, and the sentences of the
// calls that Wine lacks (locking, the power plan, the battery).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controls/power.h"
#include "controls/programs.h"
#include "os/win/battery.h"
#include "os/win/handles.h"
#include "os/win/power_control.h"
#include "os/win/programs.h"
#include "os/win/wide.h"
#include "os/win/win.h"
#include "wine/self_path.h"

namespace vsk {
namespace {

// This program started with this variable prints "VSK_WINE_PRINT_TEXT" and then
// VSK_WINE_PRINT_BYTES bytes to its standard output, and exits with the variable's
// value, before any test runs.
constexpr wchar_t kExitVar[] = L"VSK_WINE_EXIT_WITH";
// Set by the shutdown stand-in test: desktop_test.cpp's child mode writes the
// arguments it got to this file.
constexpr wchar_t kEchoVar[] = L"VSK_WINE_ECHO_ARGS_TO";

std::wstring envOf(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = ::GetEnvironmentVariableW(name, buf, 4096);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

const bool kPrintChild = [] {
  std::wstring code = envOf(kExitVar);
  if (code.empty()) return false;
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::string text = toUtf8(envOf(L"VSK_WINE_PRINT_TEXT"));
  std::string bytes(std::stoul(L"0" + envOf(L"VSK_WINE_PRINT_BYTES")), 'x');
  DWORD written = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  for (size_t at = 0; at < bytes.size(); at += 65536) {
    DWORD n = static_cast<DWORD>(std::min<size_t>(65536, bytes.size() - at));
    if (!::WriteFile(out, bytes.data() + at, n, &written, nullptr)) break;
  }
  ::ExitProcess(static_cast<UINT>(std::stoul(code)));
}();

// This program started with this variable waits until the named event is set,
// then exits 0, before any test runs: a child that ends when the test says.
constexpr wchar_t kWaitVar[] = L"VSK_WINE_WAIT_FOR_EVENT";

const bool kWaitingChild = [] {
  std::wstring name = envOf(kWaitVar);
  if (name.empty()) return false;
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (!event) ::ExitProcess(2);
  ::ExitProcess(::WaitForSingleObject(event, 60000) == WAIT_OBJECT_0 ? 0 : 3);
}();

// Sets environment variables for the children started within its life.
class ChildEnv {
 public:
  ChildEnv(std::initializer_list<std::pair<std::wstring, std::wstring>> vars) {
    for (auto& [name, value] : vars) {
      names_.push_back(name);
      ::SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
  }
  ~ChildEnv() {
    for (auto& n : names_) ::SetEnvironmentVariableW(n.c_str(), nullptr);
  }

 private:
  std::vector<std::wstring> names_;
};

std::string errorOf(const Result<void>& r) {
  return r ? "" : r.error().text;
}

std::string cmdExe() {
  return toUtf8(envOf(L"SystemRoot")) + "\\System32\\cmd.exe";
}

TEST(WinProgramsTest, HiddenProgramsGiveTheirOutputAndExitCode) {
  WinPrograms programs;
  HiddenRun hi = programs.runHidden(cmdExe(), {"/c", "echo hi"});
  EXPECT_TRUE(hi.started);
  EXPECT_EQ(hi.exitCode, 0u);
  EXPECT_EQ(hi.output, "hi\r\n");
  EXPECT_EQ(errorOf(runHidden(programs, cmdExe(), {"/c", "exit 3"})), "exit status 3");
  EXPECT_EQ(errorOf(runHidden(programs, cmdExe(), {"/c", "echo  oops & exit 1190"})), "oops");
  EXPECT_TRUE(runHidden(programs, cmdExe(), {"/c", "echo fine"}));
  EXPECT_TRUE(errorOf(runHidden(programs, "C:\\no\\such\\program.exe", {}))
                  .starts_with("could not start C:\\no\\such\\program.exe (code "));
}

TEST(WinProgramsTest, AChattyProgramDoesNotBlockAndItsOutputIsBounded) {
  ChildEnv env{{kExitVar, L"1190"},
               {L"VSK_WINE_PRINT_TEXT", L"first words "},
               {L"VSK_WINE_PRINT_BYTES", L"1048576"}};
  WinPrograms programs;
  HiddenRun run = programs.runHidden(toUtf8(test::selfPath().wstring()), {});
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 1190u);
  ASSERT_EQ(run.output.size(), kMaxProgramOutput);
  EXPECT_TRUE(run.output.starts_with("first words xxx"));
}

// A scratch SystemRoot whose System32\shutdown.exe is a copy of this program.
class StandInShutdown : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            (L"vsk-wine-root-" + std::to_wstring(::GetCurrentProcessId()));
    std::filesystem::create_directories(root_ / L"System32");
    std::filesystem::copy_file(test::selfPath(), root_ / L"System32" / L"shutdown.exe",
                               std::filesystem::copy_options::overwrite_existing);
    savedRoot_ = envOf(L"SystemRoot");
    ::SetEnvironmentVariableW(L"SystemRoot", root_.c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"SystemRoot", savedRoot_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
  std::wstring savedRoot_;
  WinPowerControl port;
  WinBattery battery;
  WinPrograms programs;
  WinEnv env;
  Power power{{port, battery, programs, env, [] { return false; }, "hollisfen.com"}};
};

TEST_F(StandInShutdown, ShutdownExeGetsExactlyTheSevenArguments) {
  auto out = root_ / L"args.bin";
  {
    ChildEnv echo{{kEchoVar, out.wstring()}};
    ASSERT_TRUE(power.ctlShutdown(45, true));
  }
  std::ifstream in(out, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> got;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\0', pos);
    got.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  EXPECT_EQ(got, shutdownArgs(45, true, "hollisfen.com"));
  EXPECT_EQ(power.shutdownExe(), toUtf8((root_ / L"System32" / L"shutdown.exe").wstring()));
}

TEST_F(StandInShutdown, ARefusalIsWhatShutdownExePrintedAndCancelHasItsSentence) {
  ChildEnv refuse{
      {kExitVar, L"1190"},
      {L"VSK_WINE_PRINT_TEXT", L"A system shutdown has already been scheduled.(1190)\r\n"}};
  EXPECT_EQ(errorOf(power.ctlShutdown(30, false)),
            "A system shutdown has already been scheduled.(1190)");
  EXPECT_EQ(errorOf(power.ctlCancelShutdown()), kNoShutdownToCancel);
}

TEST(WinPowerTest, WhatWineLacksGivesTheSentences) {
  WinPowerControl port;
  WinBattery battery;
  WinPrograms programs;
  WinEnv env;
  Power power{{port, battery, programs, env, [] { return true; }, "hollisfen.com"}};
  EXPECT_EQ(errorOf(power.ctlLock()), kCannotLock);  // a stub that refuses under Wine
  EXPECT_EQ(errorOf(power.ctlDisplayTimeout(10, 5)), kCannotReadPlan);
  auto health = power.ctlBatteryHealth();
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().text, kNoBattery);
}

TEST(WinProgramsTest, ElevatedProgramsAreWaitedForAndTheirExitCodeRead) {
  WinPrograms programs;
  const std::string self = toUtf8(test::selfPath().wstring());
  {
    ChildEnv ok{{kExitVar, L"0"}};
    EXPECT_TRUE(runElevated(programs, self, "interface set interface name=\"x\" admin=enabled"));
  }
  {
    ChildEnv failing{{kExitVar, L"1"}};
    EXPECT_EQ(errorOf(runElevated(programs, self, "")),
              "Windows could not change the adapter (code 1)");
  }
  EXPECT_EQ(errorOf(runElevated(programs, "C:\\no\\such\\netsh.exe", "")), kCannotAskPermission);
}

TEST(WinProgramsTest, AnElevatedProgramStillRunningIsReportedAsNotEnded) {
  const std::wstring name =
      L"Local\\VoskariWineTestWait" + std::to_wstring(::GetCurrentProcessId());
  win::Handle release(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(release);
  struct Released {
    HANDLE event;
    ~Released() { ::SetEvent(event); }  // a failed test leaves no child waiting
  } released{release.get()};
  std::unique_ptr<ElevatedProcess> child;
  {
    ChildEnv env{{kWaitVar, name}};
    WinPrograms programs;
    ASSERT_EQ(programs.startElevated(toUtf8(test::selfPath().wstring()), "", child), 0u);
  }
  ASSERT_TRUE(child);
  // The child cannot end before the event is set: no race in either answer.
  EXPECT_EQ(child->wait(0), ElevatedProcess::Wait::timedOut);
  EXPECT_EQ(child->wait(10), ElevatedProcess::Wait::timedOut);
  ::SetEvent(release.get());
  EXPECT_EQ(child->wait(30000), ElevatedProcess::Wait::ended);
  uint32_t code = 99;
  ASSERT_TRUE(child->exitCode(code));
  EXPECT_EQ(code, 0u);
}

bool underWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Wine 8's SetSuspendState is a stub that only answers TRUE: the call is made
// there and nowhere else, so that this program never suspends a real PC.
TEST(WinPowerTest, SuspendingUnderWineReturnsWithTheProgramStillRunning) {
  if (!underWine()) GTEST_SKIP() << "suspends a real PC";
  WinPower power;
  power.suspend(false);
  power.suspend(true);
  EXPECT_TRUE(power.hibernateAllowed());
}

// The screen-off request is a broadcast; a window of the test's own sees it
// with the "off" argument and keeps it from the default handling. Only on
// Wine's virtual desktop on a virtual display (the display tests).
LRESULT CALLBACK recordScreenOff(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_MONITORPOWER) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, lp == 2 ? 1 : -1);
    return 0;
  }
  return ::DefWindowProcW(window, message, wp, lp);
}

TEST(DisplayPowerTest, TheScreenOffRequestReachesEveryTopWindow) {
  if (!underWine()) GTEST_SKIP() << "turns a real screen off";
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = recordScreenOff;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VoskariScreenOffTest";
  ASSERT_TRUE(::RegisterClassExW(&wc));
  HWND window = ::CreateWindowExW(0, wc.lpszClassName, L"screen off", WS_OVERLAPPEDWINDOW, 0, 0,
                                  100, 100, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  WinPower power;
  power.monitorOff();
  MSG msg;
  for (int i = 0; i < 200 && ::GetWindowLongPtrW(window, GWLP_USERDATA) == 0; ++i) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    if (::GetWindowLongPtrW(window, GWLP_USERDATA) == 0) ::Sleep(20);
  }
  EXPECT_EQ(::GetWindowLongPtrW(window, GWLP_USERDATA), 1);
  ::DestroyWindow(window);
  ::UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
}  // namespace vsk
