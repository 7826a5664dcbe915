// Starting programs through WinShell, for real (under Wine here): the quoting
// of each argument, and a child that receives every argument unchanged.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "os/win/wide.h"
#include "os/win/win.h"
#include "wine/self_path.h"

namespace vsk {
namespace {

// The program start test starts this very program with this variable naming a
// file: the child then writes the arguments it received there (NUL after each,
// UTF-8) and ends before any test runs.
constexpr wchar_t kEchoVar[] = L"VSK_WINE_ECHO_ARGS_TO";

const bool kEchoChild = [] {
  wchar_t out[MAX_PATH * 2];
  DWORD n = ::GetEnvironmentVariableW(kEchoVar, out, static_cast<DWORD>(std::size(out)));
  if (n == 0 || n >= std::size(out)) return false;
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv) ::ExitProcess(1);
  std::string text;
  for (int i = 1; i < argc; ++i) text += toUtf8(argv[i]) + '\0';
  ::LocalFree(argv);
  std::ofstream(std::filesystem::path(out), std::ios::binary) << text;
  ::ExitProcess(0);
}();

TEST(QuoteArgTest, QuotesOnlyWhatTheParserWouldSplitOrUnescape) {
  struct Case {
    std::wstring arg, quoted;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"\"", L"\"\\\"\""},
      {L"C:\\dir\\", L"C:\\dir\\"},                          // no quotes: backslashes stay
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},              // before the closing quote: doubled
      {L"C:\\my dir\\\\", L"\"C:\\my dir\\\\\\\\\""},        // two become four
      {L"a\\\"b c", L"\"a\\\\\\\"b c\""},                    // before a quote: 2n+1
      {L"\\\\server\\share x", L"\"\\\\server\\share x\""},  // elsewhere: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(quoteArg(c.arg), c.quoted) << toUtf8(c.arg);
}

// The arguments that the quoting must carry through unchanged.
const std::vector<std::string> kTrickyArgs = {
    "plain",
    "two words",
    "",
    "say \"hi\"",
    "trailing\\",
    "C:\\Program Files\\x\\",
    "C:\\Program Files\\x\\\\",
    "a\\\"b",
    "\\\\server\\share\\dir",
    "--flag=\"quoted value\"",
    "tab\tand\nnewline",
    "\xc3\xbcnicode \xe6\x97\xa5\xe6\x9c\xac",
};

TEST(QuoteArgTest, CommandLineParserReadsTheArgumentsBack) {
  std::wstring cmd = L"prog.exe";
  for (const auto& a : kTrickyArgs) cmd += L" " + quoteArg(toWide(a));
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(cmd.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> got;
  for (int i = 1; i < argc; ++i) got.push_back(toUtf8(argv[i]));
  ::LocalFree(argv);
  EXPECT_EQ(got, kTrickyArgs) << toUtf8(cmd);
}

using test::selfPath;

TEST(WinDesktopTest, StartedProgramReceivesEachArgumentUnchanged) {
  auto out = std::filesystem::temp_directory_path() /
             (L"vsk-wine-echo-" + std::to_wstring(::GetCurrentProcessId()) + L".bin");
  std::filesystem::remove(out);
  ASSERT_TRUE(::SetEnvironmentVariableW(kEchoVar, out.c_str()));
  WinShell desktop;
  auto child = desktop.startProcess(toUtf8(selfPath().wstring()), kTrickyArgs);
  ::SetEnvironmentVariableW(kEchoVar, nullptr);
  ASSERT_NE(child, nullptr) << "GetLastError " << ::GetLastError();
  child->wait();

  std::ifstream in(out, std::ios::binary);
  ASSERT_TRUE(in) << "the child wrote no file";
  std::string text{std::istreambuf_iterator<char>(in), {}};
  in.close();
  std::filesystem::remove(out);
  std::vector<std::string> got;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\0', pos);
    if (end == std::string::npos) end = text.size();
    got.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  EXPECT_EQ(got, kTrickyArgs);
}

TEST(WinDesktopTest, StartingAMissingProgramGivesNothing) {
  WinShell desktop;
  auto missing = std::filesystem::temp_directory_path() / L"vsk-wine-no-such-program.exe";
  std::filesystem::remove(missing);
  EXPECT_EQ(desktop.startProcess(toUtf8(missing.wstring()), {"x"}), nullptr);
  EXPECT_EQ(desktop.startProcess("", {}), nullptr);
}

}  // namespace
}  // namespace vsk
