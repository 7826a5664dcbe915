// The Windows platform's crypto, token protection, instance lock, environment and
// program start, called for real (under Wine here). The file tests live in
// files_test.cpp, the state store over the real platform in state_test.cpp.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/hex.h"
#include "os/win/wide.h"
#include "os/win/win.h"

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

std::string patternBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

TEST(BcryptCryptoTest, Sha256MatchesKnownDigests) {
  // The 1 MiB digest was computed with sha256sum over the same bytes (i % 251).
  struct Case {
    std::string name, input, digest;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"1 MiB", patternBytes(1 << 20),
       "631b84027d6b9e52b539c4e8373622d23032dfadc64d60af87339c9037e4f769"},
  };
  BcryptCrypto crypto;
  for (const auto& c : cases) {
    auto digest = crypto.sha256(c.input);
    ASSERT_TRUE(digest.has_value()) << c.name;
    EXPECT_EQ(toHex(*digest), c.digest) << c.name;
  }
}

TEST(BcryptCryptoTest, RandomBytesHaveTheAskedLengthAndDiffer) {
  BcryptCrypto crypto;
  for (size_t n : {size_t{0}, size_t{1}, size_t{16}, size_t{100000}}) {
    auto bytes = crypto.randomBytes(n);
    ASSERT_TRUE(bytes.has_value()) << n;
    EXPECT_EQ(bytes->size(), n);
  }
  auto a = crypto.randomBytes(32), b = crypto.randomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_NE(*a, std::string(32, '\0'));
}

TEST(DpapiProtectorTest, RoundTripsAndRefusesDamagedBlobs) {
  DpapiProtector dpapi;
  const std::string plain = std::string("token\0with NUL and \xc3\xbc", 22) + patternBytes(5000);
  auto blob = dpapi.protectBytes(plain);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->find(plain.substr(0, 5)), std::string::npos) << "the blob holds the plain text";
  auto back = dpapi.unprotectBytes(*blob);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, plain);

  // Blobs of the same text differ (fresh salt each time) and both open.
  auto again = dpapi.protectBytes(plain);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *blob);
  EXPECT_EQ(dpapi.unprotectBytes(*again), plain);

  struct Case {
    std::string name, blob;
  } damaged[] = {
      {"one byte flipped in the sealed data", *blob},   {"last byte flipped", *blob},
      {"cut short", blob->substr(0, blob->size() / 2)}, {"empty", ""},
      {"not a blob", "dp:not a blob at all"},
  };
  damaged[0].blob[damaged[0].blob.size() / 2] ^= 0x01;
  damaged[1].blob.back() ^= 0x80;
  for (const auto& c : damaged) EXPECT_EQ(dpapi.unprotectBytes(c.blob), std::nullopt) << c.name;
}

TEST(DpapiProtectorTest, EmptyTextRoundTrips) {
  DpapiProtector dpapi;
  auto blob = dpapi.protectBytes("");
  ASSERT_TRUE(blob.has_value());
  EXPECT_FALSE(blob->empty());
  EXPECT_EQ(dpapi.unprotectBytes(*blob), std::string());
}

TEST(MutexInstanceTest, OnlyTheFirstAcquireHoldsTheLock) {
  // Both calls name Local\Voskari.Instance: the second opens the existing mutex
  // (ERROR_ALREADY_EXISTS), as a second copy of the agent would. The folder is not
  // part of the name.
  MutexInstance first, second;
  EXPECT_TRUE(first.acquireSingleInstance("C:\\scratch\\one"));
  EXPECT_FALSE(second.acquireSingleInstance("C:\\scratch\\two"));
  EXPECT_FALSE(first.acquireSingleInstance("C:\\scratch\\one"));
}

TEST(WinEnvTest, ReadsVariablesAsUtf8) {
  struct Case {
    std::wstring name, value;
    std::string wantName, want;
  } cases[] = {
      {L"VSK_WINE_TEST_TEXT", L"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600", "VSK_WINE_TEST_TEXT",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {L"VSK_WINE_TEST_\u00c4", L"name not ASCII", "VSK_WINE_TEST_\xc3\x84", "name not ASCII"},
      {L"VSK_WINE_TEST_LONG", std::wstring(5000, L'\u00e9'), "VSK_WINE_TEST_LONG", ""},
  };
  for (size_t i = 0; i < 5000; ++i) cases[2].want += "\xc3\xa9";
  WinEnv env;
  for (const auto& c : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(c.name.c_str(), c.value.c_str())) << c.wantName;
    EXPECT_EQ(env.get(c.wantName), c.want) << c.wantName;
    ::SetEnvironmentVariableW(c.name.c_str(), nullptr);
    EXPECT_EQ(env.get(c.wantName), "") << c.wantName << " after removal";
  }
  EXPECT_EQ(env.get("VSK_WINE_TEST_NEVER_SET"), "");
}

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

std::filesystem::path selfPath() {
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return buf;
}

TEST(WinDesktopTest, StartedProgramReceivesEachArgumentUnchanged) {
  auto out = std::filesystem::temp_directory_path() /
             (L"vsk-wine-echo-" + std::to_wstring(::GetCurrentProcessId()) + L".bin");
  std::filesystem::remove(out);
  ASSERT_TRUE(::SetEnvironmentVariableW(kEchoVar, out.c_str()));
  WinDesktop desktop;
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
  WinDesktop desktop;
  auto missing = std::filesystem::temp_directory_path() / L"vsk-wine-no-such-program.exe";
  std::filesystem::remove(missing);
  EXPECT_EQ(desktop.startProcess(toUtf8(missing.wstring()), {"x"}), nullptr);
  EXPECT_EQ(desktop.startProcess("", {}), nullptr);
}

}  // namespace
}  // namespace vsk
