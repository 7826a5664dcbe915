// WinFiles against the real file system (under Wine here), in a scratch folder
// under %TEMP% whose name is not ASCII, so that every call also crosses the
// UTF-8 to UTF-16 boundary.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "os/win/handles.h"
#include "os/win/wide.h"
#include "os/win/win.h"
#include "wine/bytes.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// Runs WinFiles in a scratch folder that each test has to itself: SetUp makes it before the test
// body, and TearDown removes it with all it holds. Tests name their files through path(), which
// gives the UTF-8 form that WinFiles takes. isFolder and holdOpen go to Windows directly, so a
// folder is checked and a file held without the port under test. The path tests at the end need no
// scratch folder and use a WinFiles of their own.
class WinFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, because GoogleTest makes a new fixture object for each test: process 1234 gets a
    // name ending in -1234-1, then -1234-2, and so on.
    static int serial = 0;
    root_ = fs::temp_directory_path() /
            (L"vsk-wine-files-\u00fc-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(++serial));
    // Process ids come round again, so an earlier run may have left a folder of this name;
    // create_directory returns false for one that exists, which would fail the assertion below.
    fs::remove_all(root_);
    ASSERT_TRUE(fs::create_directory(root_));
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a file still held open shows as a test
    // failure with its reason.
    std::error_code ec;
    fs::remove_all(root_, ec);
    EXPECT_FALSE(ec) << "scratch folder left behind: " << ec.message();
  }

  // The UTF-8 path of a name in the scratch folder.
  std::string path(const std::string& name) const { return toUtf8(root_.wstring()) + "\\" + name; }
  bool isFolder(const std::string& p) const {
    DWORD attr = ::GetFileAttributesW(toWide(p).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first check
    // a missing path would count as a folder.
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
  }
  // Opens a file the way an indexer or virus scanner might: reading, sharing
  // reading and writing but not deleting, which blocks a rename over it.
  static win::Handle holdOpen(const std::string& p) {
    return win::Handle(::CreateFileW(toWide(p).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  WinFiles files_;
  fs::path root_;
};

using test::patternBytes;

TEST_F(WinFilesTest, WrittenFilesReadBackExactly) {
  // The length 7 is spelled out because the literal would otherwise end at its NUL. The same bytes
  // mix CRLF and a bare LF, so any translation of line ends would show.
  struct Case {
    std::string name, data;
  } cases[] = {
      {"empty.bin", ""},
      {"one.txt", "x"},
      {"nul-and-crlf.bin", std::string("a\0b\r\nc\n", 7)},
      {"read-buffer-exact.bin", patternBytes(65536)},
      {"read-buffer-plus-one.bin", patternBytes(65537)},
      {"large.bin", patternBytes(3 * 1024 * 1024 + 7)},
      {"\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9t\xc3\xa9.json", "{\"name\": \"not ASCII\"}"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files_.writePrivateFile(path(c.name), c.data)) << c.name;
    // The limit is the exact size, so each case also shows that a file just as long as its limit
    // is read; for empty.bin that limit is 0.
    auto back = files_.readFile(path(c.name), c.data.size());
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_EQ(*back, c.data) << c.name;
  }
}

TEST_F(WinFilesTest, WritingAgainReplacesTheWholeOldContent) {
  const std::string p = path("state.json");
  // Long first, then short: a write that did not cut the file would leave 99995 old bytes behind
  // "short".
  ASSERT_TRUE(files_.writePrivateFile(p, patternBytes(100000)));
  ASSERT_TRUE(files_.writePrivateFile(p, "short"));
  EXPECT_EQ(files_.readFile(p, 1 << 20), "short");
}

TEST_F(WinFilesTest, ReadingStopsAtTheLimitAndAtWhatIsNotAFile) {
  const std::string p = path("three-hundred.bin");
  ASSERT_TRUE(files_.writePrivateFile(p, patternBytes(300)));
  ASSERT_TRUE(files_.writePrivateFile(path("zero.bin"), ""));
  // No value means the read was refused, while an empty string is a file read successfully that
  // holds nothing. A file of 300 bytes with limit 299 gives no value, not its first 299 bytes.
  struct Case {
    std::string name, path;
    size_t maxBytes;
    std::optional<std::string> want;
  } cases[] = {
      {"exactly the limit", p, 300, patternBytes(300)},
      {"one byte over the limit", p, 299, std::nullopt},
      {"limit zero", p, 0, std::nullopt},
      {"empty file, limit zero", path("zero.bin"), 0, ""},
      {"missing file", path("missing.json"), 300, std::nullopt},
      {"missing folder", path("no-folder\\missing.json"), 1000, std::nullopt},
      {"a folder", toUtf8(root_.wstring()), 1000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(files_.readFile(c.path, c.maxBytes), c.want) << c.name;
  // Writing does not make missing parent folders; createFolders has to come first.
  EXPECT_FALSE(files_.writePrivateFile(path("no-folder\\new.json"), "x"));
}

TEST_F(WinFilesTest, ReplaceMovesTheNewFileOverTheOld) {
  struct Case {
    std::string name;
    bool targetExists;
  } cases[] = {{"over an existing file", true}, {"where there was none", false}};
  for (const auto& c : cases) {
    // The temporary file lies beside its target and so on the same volume, where a move needs no
    // copying.
    const std::string target = path(c.name + ".json"), tmp = target + ".tmp";
    if (c.targetExists) {
      ASSERT_TRUE(files_.writePrivateFile(target, "old content, longer"));
    }
    ASSERT_TRUE(files_.writePrivateFile(tmp, "new"));
    EXPECT_TRUE(files_.replaceFile(tmp, target)) << c.name;
    EXPECT_EQ(files_.readFile(target, 100), "new") << c.name;
    EXPECT_FALSE(files_.fileExists(tmp)) << c.name << ": the temporary file is left";
  }
}

TEST_F(WinFilesTest, ReplaceWithoutATemporaryFileKeepsTheOld) {
  const std::string target = path("state.json");
  ASSERT_TRUE(files_.writePrivateFile(target, "old"));
  // The old file must not be given up before the new one is known to be there, or a failed
  // replacement would lose both.
  EXPECT_FALSE(files_.replaceFile(path("missing.tmp"), target));
  EXPECT_EQ(files_.readFile(target, 100), "old");
}

TEST_F(WinFilesTest, ReplaceWaitsForAHolderThatLetsGoSoon) {
  const std::string target = path("state.json"), tmp = target + ".tmp";
  ASSERT_TRUE(files_.writePrivateFile(target, "old"));
  ASSERT_TRUE(files_.writePrivateFile(tmp, "new"));
  win::Handle holder = holdOpen(target);
  ASSERT_TRUE(holder);
  // The holder lets go well inside the retry window (five tries, 50 ms apart), so
  // the outcome does not hang on the scheduler; the first try always meets it.
  const auto start = std::chrono::steady_clock::now();
  // The thread resets holder through a reference, so this test must leave holder alone until the
  // join, and the join must come before holder goes out of scope.
  std::thread releaser([&holder] {
    // Tries fall at about 0, 50, 100, 150 and 200 ms: the first two meet the holder, and the last
    // two leave room for a thread that wakes late.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.reset();
  });
  const bool replaced = files_.replaceFile(tmp, target);
  // Taken before the join, so that it times the replacement alone; after it, the releaser's sleep
  // would count even if the replacement had not waited.
  const auto took = std::chrono::steady_clock::now() - start;
  releaser.join();
  EXPECT_TRUE(replaced);
  EXPECT_GE(took, std::chrono::milliseconds(90)) << "replaced while the file was still held";
  EXPECT_EQ(files_.readFile(target, 100), "new");
  EXPECT_FALSE(files_.fileExists(tmp));
}

TEST_F(WinFilesTest, ReplaceGivesUpOnAHolderThatNeverLetsGo) {
  const std::string target = path("state.json"), tmp = target + ".tmp";
  ASSERT_TRUE(files_.writePrivateFile(target, "old"));
  ASSERT_TRUE(files_.writePrivateFile(tmp, "new"));
  {
    // The inner block ends the hold: the handle closes at its brace, before the second replacement
    // is tried.
    win::Handle holder = holdOpen(target);
    ASSERT_TRUE(holder);
    EXPECT_FALSE(files_.replaceFile(tmp, target));
    // The holder shares reading, so the old content stays readable during the hold.
    EXPECT_EQ(files_.readFile(target, 100), "old") << "read while held";
  }
  EXPECT_EQ(files_.readFile(target, 100), "old");
  // Once free, the same replacement goes through.
  ASSERT_TRUE(files_.writePrivateFile(tmp, "new"));
  // The temporary file was written afresh just above, so this step does not depend on whether a
  // failed replacement keeps it.
  EXPECT_TRUE(files_.replaceFile(tmp, target));
  EXPECT_EQ(files_.readFile(target, 100), "new");
}

TEST_F(WinFilesTest, CreateFoldersMakesEveryMissingParent) {
  const std::string deep = path("a\\b \xc3\xa4\\c");
  EXPECT_TRUE(files_.createFolders(deep));
  EXPECT_TRUE(isFolder(deep));
  EXPECT_TRUE(files_.createFolders(deep)) << "an existing folder counts as made";
  ASSERT_TRUE(files_.writePrivateFile(files_.joinPath(deep, "f.txt"), "x"));
  EXPECT_EQ(files_.readFile(files_.joinPath(deep, "f.txt"), 10), "x");
}

// For a file, SHCreateDirectoryExW answers ERROR_ALREADY_EXISTS, the same code
// as for an existing folder: createFolders must look at what stands there.
TEST_F(WinFilesTest, CreateFoldersFailsWhereAFileStands) {
  ASSERT_TRUE(files_.writePrivateFile(path("taken"), "x"));
  EXPECT_FALSE(files_.createFolders(path("taken")));
  // Here the file stands where a parent folder would be needed.
  EXPECT_FALSE(files_.createFolders(path("taken\\below")));
}

TEST_F(WinFilesTest, FileExistsAndRemoveFileSeeOnlyFiles) {
  ASSERT_TRUE(files_.writePrivateFile(path("f.txt"), "x"));
  ASSERT_TRUE(files_.createFolders(path("folder")));
  EXPECT_TRUE(files_.fileExists(path("f.txt")));
  EXPECT_FALSE(files_.fileExists(path("folder")));
  EXPECT_FALSE(files_.fileExists(path("missing")));

  EXPECT_TRUE(files_.removeFile(path("f.txt")));
  EXPECT_FALSE(files_.fileExists(path("f.txt")));
  // A file already gone and a folder both give false, so true means that a file was really
  // removed.
  EXPECT_FALSE(files_.removeFile(path("f.txt")));
  EXPECT_FALSE(files_.removeFile(path("folder")));
  EXPECT_TRUE(isFolder(path("folder")));
}

TEST(WinFilesPathTest, JoinPathAddsOneSeparator) {
  // A separator is added only where the first part does not end in one; a forward slash counts and
  // stays as written. After an empty first part none is added, since "\state.json" would name the
  // root of the current drive.
  struct Case {
    std::string a, b, want;
  } cases[] = {
      {"C:\\Users\\me", "Voskari", "C:\\Users\\me\\Voskari"},
      {"C:\\Users\\me\\", "Voskari", "C:\\Users\\me\\Voskari"},
      {"C:/Users/me/", "Voskari", "C:/Users/me/Voskari"},
      {"C:\\", "state.json", "C:\\state.json"},
      {"", "state.json", "state.json"},
  };
  WinFiles files;
  for (const auto& c : cases) EXPECT_EQ(files.joinPath(c.a, c.b), c.want) << c.a;
}

TEST(WinFilesPathTest, UserConfigBaseIsAnExistingFolder) {
  WinFiles files;
  const std::string base = files.userConfigBase();
  ASSERT_FALSE(base.empty());
  DWORD attr = ::GetFileAttributesW(toWide(base).c_str());
  EXPECT_NE(attr, INVALID_FILE_ATTRIBUTES) << base;
  EXPECT_TRUE(attr & FILE_ATTRIBUTE_DIRECTORY) << base;
}

}  // namespace
}  // namespace vsk
