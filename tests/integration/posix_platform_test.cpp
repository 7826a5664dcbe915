// The Linux platform's real files, lock, crypto and token protection, in a
// scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/hex.h"
#include "os/posix/posix.h"

namespace vsk {
namespace {

class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vsk-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  int mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::string dir;
  PosixEnv env;
  PosixFiles files{env};
};

TEST_F(PosixPlatformTest, PrivateFilesAndReplace) {
  std::string path = dir + "/state.json", tmp = path + ".tmp";
  ASSERT_TRUE(files.writePrivateFile(path, "old"));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(files.writePrivateFile(tmp, "new"));
  EXPECT_EQ(mode(tmp), 0600);
  ASSERT_TRUE(files.replaceFile(tmp, path));
  EXPECT_EQ(files.readFile(path, 100), "new");
  EXPECT_EQ(mode(path), 0600);
  EXPECT_FALSE(files.fileExists(tmp));
  EXPECT_FALSE(files.replaceFile(tmp, path));  // nothing to move: the file stays
  EXPECT_EQ(files.readFile(path, 100), "new");
  EXPECT_FALSE(files.readFile(path, 2));  // over the limit
  EXPECT_FALSE(files.readFile(dir + "/missing", 100));
}

TEST_F(PosixPlatformTest, OnlyRegularFilesAreRead) {
  // A FIFO with no writer would hold a blocking open for ever; a folder is no file.
  const std::string fifo = dir + "/state.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(files.readFile(fifo, 100));
  EXPECT_FALSE(files.readFile(dir, 100));
}

TEST_F(PosixPlatformTest, FoldersArePrivateAndNested) {
  std::string nested = dir + "/a/b/Voskari";
  ASSERT_TRUE(files.createFolders(nested));
  EXPECT_EQ(mode(nested), 0700);
  EXPECT_TRUE(files.createFolders(nested));  // again: nothing to do
  EXPECT_FALSE(files.fileExists(nested));    // a folder is no file
}

TEST_F(PosixPlatformTest, OneLockHolderAtATime) {
  LockFileInstance a, b;
  EXPECT_TRUE(a.acquireSingleInstance(dir));
  EXPECT_FALSE(b.acquireSingleInstance(dir));
}

TEST_F(PosixPlatformTest, Sha256AndRandom) {
  OpenSslCrypto c;
  EXPECT_EQ(toHex(*c.sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(toHex(*c.sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  auto a = c.randomBytes(16), b = c.randomBytes(16);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  EXPECT_NE(*a, *b);
}

TEST_F(PosixPlatformTest, KeyFileProtection) {
  KeyFileProtector p(files, dir + "/token.key");
  EXPECT_FALSE(p.unprotectBytes("VSK1" + std::string(40, 'x')));  // no key yet
  auto blob = p.protectBytes("refresh-token");
  ASSERT_TRUE(blob);
  EXPECT_EQ(mode(dir + "/token.key"), 0600);
  EXPECT_EQ(blob->find("refresh-token"), std::string::npos);
  EXPECT_EQ(p.unprotectBytes(*blob), "refresh-token");

  std::string tampered = *blob;
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_FALSE(p.unprotectBytes(tampered));
  EXPECT_FALSE(p.unprotectBytes(blob->substr(0, 10)));

  // Another user's key (another file) cannot read it.
  KeyFileProtector other(files, dir + "/other.key");
  ASSERT_TRUE(other.protectBytes("x"));
  EXPECT_FALSE(other.unprotectBytes(*blob));
}

}  // namespace
}  // namespace vsk
