// The file port of each platform (WinFiles under Wine, PosixFiles on Linux)
// held to one contract: a table of writes, reads, replaces, folders and
// removals in order, each with the answer both give. Everything happens in a
// scratch folder of this run under the system's temporary folder, named with a
// letter that is not ASCII so that every call crosses the platform's own
// encoding of names.
#ifdef _WIN32
#include <windows.h>

#include "os/win/wide.h"
#include "os/win/win.h"
#else
#include <unistd.h>

#include "os/posix/posix.h"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "os/ports.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Both platforms' definitions give the port the same member name, files, so the test body below
// needs no platform switch.
struct Tested {
  WinFiles files;
};
// The wide literal gives the path its native UTF-16 name with no narrow code page in between. The
// process id keeps runs going on at the same time out of each other's folder.
fs::path scratchName() {
  return L"vsk-files-contract-\u00fc-" + std::to_wstring(GetCurrentProcessId());
}
// The port takes its names in UTF-8. path::string() would convert to the narrow code page here,
// which may not hold the letter, so the wide name is converted instead.
std::string utf8Path(const fs::path& p) {
  return toUtf8(p.wstring());
}
#else
// Members are initialised in the order they are declared, so env has to stand before files, which
// is built from it.
struct Tested {
  PosixEnv env;
  PosixFiles files{env};
};
// The two escaped bytes are the UTF-8 form of the same letter the Windows name has.
fs::path scratchName() {
  return "vsk-files-contract-\xc3\xbc-" + std::to_string(getpid());
}
// A path's native form is already a byte string here, so the UTF-8 bytes come back unchanged.
std::string utf8Path(const fs::path& p) {
  return p.string();
}
#endif

// A fresh folder of this run, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() : path_(fs::temp_directory_path() / scratchName()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    // create_directory answers true only when it made the folder itself. If leftovers of an
    // earlier run with the same process id could not be removed, made_ is false and the test stops
    // instead of running on old files.
    made_ = fs::create_directory(path_, ec);
  }
  // The error_code form reports a failure without throwing a filesystem error, which would end the
  // program if it left a destructor.
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  bool made() const { return made_; }
  std::string utf8() const { return utf8Path(path_); }

 private:
  fs::path path_;
  bool made_ = false;
};

// The period of 251 does not divide a power-of-two block size, so a block lost, repeated or
// swapped shows up: byte 65536 is 65536 % 251 = 25, not 0 as at the start.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

using Answer = std::variant<bool, std::optional<std::string>>;
using Text = std::optional<std::string>;

struct Step {
  const char* what;
  std::function<Answer(FilePort&)> run;
  // Variants are equal only when they hold the same alternative and value. Text() means the read
  // failed, while Text("") is a successful read of an empty file.
  Answer expected;
};

TEST(FilesPortContract, FilesAndFoldersAnswerAlike) {
  // Declared before the port, so it is destroyed after it and the folder is removed last.
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.made()) << scratch.utf8();
  Tested tested;
  FilePort& f = tested.files;
  auto at = [&](const std::string& name) { return f.joinPath(scratch.utf8(), name); };
  const std::string file = at("state.json"), tmp = at("state.json.tmp");
  // Three levels, none of which exists yet, so one createFolders call has to make them all.
  const std::string deep = f.joinPath(f.joinPath(at("a"), "b \xc3\xa4"), "c");
  // The explicit length keeps the bytes after the NUL; without it the string would be just "a".
  // The CR LF and the lone LF would reveal any newline translation.
  const std::string withNul("a\0b\r\nc\n", 7);
  // This is 196615 bytes: three blocks of 64 KiB and a remainder of 7, so the last block is a
  // partial one.
  const std::string large = pattern(3 * 65536 + 7);
  // Order matters, as each step works on what the earlier ones left: state.json holds withNul,
  // then "short", then "new", and tmp is gone after each successful replacement. A step moved or
  // inserted can change later answers.
  const Step steps[] = {
      {"a new file is written", [&](FilePort& p) { return p.writePrivateFile(file, withNul); },
       true},
      {"and reads back byte for byte", [&](FilePort& p) { return p.readFile(file, 7); },
       Text(withNul)},
      {"one byte over the limit", [&](FilePort& p) { return p.readFile(file, 6); }, Text()},
      {"it exists", [&](FilePort& p) { return p.fileExists(file); }, true},
      {"writing again", [&](FilePort& p) { return p.writePrivateFile(file, "short"); }, true},
      {"leaves nothing of the old", [&](FilePort& p) { return p.readFile(file, 100); },
       Text("short")},
      {"an empty file", [&](FilePort& p) { return p.writePrivateFile(at("empty"), ""); }, true},
      {"reads within a limit of zero", [&](FilePort& p) { return p.readFile(at("empty"), 0); },
       Text("")},
      {"a file larger than one read",
       [&](FilePort& p) { return p.writePrivateFile(at("large"), large); }, true},
      {"reads back whole", [&](FilePort& p) { return p.readFile(at("large"), large.size()); },
       Text(large)},
      {"a name that is not ASCII",
       [&](FilePort& p) { return p.writePrivateFile(at("\xe6\x97\xa5 \xc3\xa9t\xc3\xa9"), "{}"); },
       true},
      {"reads back under that name",
       [&](FilePort& p) { return p.readFile(at("\xe6\x97\xa5 \xc3\xa9t\xc3\xa9"), 2); },
       Text("{}")},
      {"a missing file is not read", [&](FilePort& p) { return p.readFile(at("missing"), 100); },
       Text()},
      {"nor exists", [&](FilePort& p) { return p.fileExists(at("missing")); }, false},
      {"no file is written into a missing folder",
       [&](FilePort& p) { return p.writePrivateFile(f.joinPath(at("nowhere"), "x"), "x"); }, false},
      {"folders are made with their parents", [&](FilePort& p) { return p.createFolders(deep); },
       true},
      {"an existing folder counts as made", [&](FilePort& p) { return p.createFolders(deep); },
       true},
      {"a file goes into it",
       [&](FilePort& p) { return p.writePrivateFile(f.joinPath(deep, "f"), "x"); }, true},
      {"a folder is not read as a file", [&](FilePort& p) { return p.readFile(at("a"), 100); },
       Text()},
      {"nor exists as one", [&](FilePort& p) { return p.fileExists(at("a")); }, false},
      {"nor is removed as one", [&](FilePort& p) { return p.removeFile(at("a")); }, false},
      {"no folder where a file stands", [&](FilePort& p) { return p.createFolders(file); }, false},
      {"nor below a file", [&](FilePort& p) { return p.createFolders(f.joinPath(file, "below")); },
       false},
      {"the file is still there", [&](FilePort& p) { return p.readFile(file, 100); },
       Text("short")},
      {"a replacement is written", [&](FilePort& p) { return p.writePrivateFile(tmp, "new"); },
       true},
      {"and moved over the old file", [&](FilePort& p) { return p.replaceFile(tmp, file); }, true},
      {"which holds the new content", [&](FilePort& p) { return p.readFile(file, 100); },
       Text("new")},
      {"with no temporary file left", [&](FilePort& p) { return p.fileExists(tmp); }, false},
      {"a replacement where there was no file",
       [&](FilePort& p) {
         // The && skips the replacement when the write failed, so true needs both to succeed.
         return p.writePrivateFile(tmp, "fresh") && p.replaceFile(tmp, at("fresh"));
       },
       true},
      {"is there", [&](FilePort& p) { return p.readFile(at("fresh"), 100); }, Text("fresh")},
      {"no temporary file: nothing replaced", [&](FilePort& p) { return p.replaceFile(tmp, file); },
       false},
      {"and the old file kept", [&](FilePort& p) { return p.readFile(file, 100); }, Text("new")},
      {"a file is removed", [&](FilePort& p) { return p.removeFile(at("fresh")); }, true},
      {"and is gone", [&](FilePort& p) { return p.fileExists(at("fresh")); }, false},
      {"a file removed twice", [&](FilePort& p) { return p.removeFile(at("fresh")); }, false},
  };
  // EXPECT_EQ lets the table run on after a mismatch, so one wrong answer can bring others after
  // it; the first one reported is the place to start.
  for (const auto& s : steps) EXPECT_EQ(s.run(f), s.expected) << s.what;
  // Where each platform keeps the user's settings, and its path separator, are
  // the platform's own: no part of the contract.
}

}  // namespace
}  // namespace vsk
