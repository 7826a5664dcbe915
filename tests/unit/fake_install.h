// A fake of the installer's machine over the in-memory files of fakes.h: folders
// are path prefixes, shortcuts and starts are recorded, and each step can fail.
#pragma once

#include <string>
#include <vector>

#include "os/install_port.h"
#include "unit/fakes.h"

namespace vsk::test {

// Plays the installer's machine on top of a FakeFiles that the test owns and that must outlive the
// fake. Programs and shortcuts written through the port become entries in that shared file map,
// where folder checks, sizes and removals then find them. Starts, command lines, shortcuts and
// removed trees are kept in call order in public vectors. The defaulted comparisons let a test
// match such records as whole values.
struct Start {
  std::string path;
  std::vector<std::string> args;
  std::string folder;
  bool hidden = false;
  bool operator==(const Start&) const = default;
};

struct CommandLine {
  std::string program;
  std::string line;
  std::string folder;
  bool operator==(const CommandLine&) const = default;
};

class FakeInstall final : public InstallPort {
 public:
  explicit FakeInstall(FakeFiles& files) : files_(files) {}

  std::string program = "/Downloads/Voskari.exe";
  std::map<std::string, std::string> links;  // path → resolved path
  std::vector<Shortcut> shortcuts;
  ShortcutResult shortcutResult = ShortcutResult::saved;
  // Empty means shortcutResult applies to every shortcut; otherwise the other paths are saved
  // normally.
  std::string failShortcutAt;  // a shortcut path that gets shortcutResult
  std::vector<Start> starts;
  std::vector<CommandLine> commandLines;
  std::vector<std::string> removedTrees;
  bool failWrites = false;
  bool failStarts = false;

  std::string programPath() override { return program; }
  std::string resolveLinks(const std::string& path) override {
    auto it = links.find(path);
    // One lookup only: a result that is itself a key in links is not followed further.
    return it == links.end() ? path : it->second;
  }
  std::string folderPath(int folderId) override {
    return folderId == kFolderDesktop ? "/Users/u/Desktop" : "/Users/u/Start Menu/Programs";
  }
  ShortcutResult createShortcut(const Shortcut& s) override {
    if (failShortcutAt.empty() || failShortcutAt == s.path) {
      // A refused shortcut returns here, before it reaches either the list or the files.
      if (shortcutResult != ShortcutResult::saved) return shortcutResult;
    }
    shortcuts.push_back(s);
    files_.files[s.path] = "link";
    return ShortcutResult::saved;
  }
  bool folderExists(const std::string& path) override {
    // A folder exists if it was entered explicitly or if some file lies below it. The added slash
    // keeps "/a/b" from matching "/a/bc/x".
    if (files_.folders.contains(path)) return true;
    for (const auto& [name, _] : files_.files) {
      if (name.starts_with(path + "/")) return true;
    }
    return false;
  }
  bool removeTree(const std::string& path) override {
    // Noted even when nothing lies below the path, so a test sees each request.
    removedTrees.push_back(path);
    std::erase_if(files_.files, [&](const auto& f) { return f.first.starts_with(path + "/"); });
    files_.folders.erase(path);
    return true;
  }
  std::optional<uint64_t> fileSize(const std::string& path) override {
    auto it = files_.files.find(path);
    if (it == files_.files.end()) return std::nullopt;
    return it->second.size();
  }
  // The file holds what was written so far, as a real one would.
  std::unique_ptr<ProgramFile> createProgram(const std::string& path) override {
    // Refuses before the map is touched, so a file already at that path keeps its bytes.
    if (failWrites) return nullptr;
    // Creates an empty entry or empties the existing one, so writing starts from zero bytes.
    files_.files[path].clear();
    struct File final : ProgramFile {
      // Refers straight to the map entry, so pieces "ab" and "cd" show up as sizes 2 and then 4
      // before finish is called. The entry must not be removed while the File is in use.
      std::string& bytes;
      explicit File(std::string& b) : bytes(b) {}
      bool write(std::string_view piece) override {
        bytes.append(piece);
        return true;
      }
      bool finish() override { return true; }
    };
    return std::make_unique<File>(files_.files[path]);
  }
  bool startProgram(const std::string& path, const std::vector<std::string>& args,
                    const std::string& folder, bool hidden) override {
    // A failed start leaves no record, so starts holds only those that succeeded.
    if (failStarts) return false;
    starts.push_back({path, args, folder, hidden});
    return true;
  }
  bool startCommandLine(const std::string& program, const std::string& commandLine,
                        const std::string& folder) override {
    commandLines.push_back({program, commandLine, folder});
    return true;
  }

  // The files below a folder.
  std::vector<std::string> filesIn(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& [name, _] : files_.files) {
      if (name.starts_with(folder + "/")) out.push_back(name);
    }
    return out;
  }

 private:
  FakeFiles& files_;
};

}  // namespace vsk::test
