// What installing, updating and uninstalling ask of the machine: the program's
// own file, folders and their removal, the shell's known folders and shortcuts,
// and detached starts of programs. Which files go where, and when, is
// install/'s; the registry is os/registry_port.h's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

// Shell folder ids (CSIDL) that the installer uses.
inline constexpr int kFolderDesktop = 0x10;  // CSIDL_DESKTOPDIRECTORY
inline constexpr int kFolderPrograms = 2;    // CSIDL_PROGRAMS: the Start menu's Programs

// One shell shortcut (.lnk) as the installer writes it.
struct Shortcut {
  std::string path;  // where the .lnk goes
  std::string target;
  std::string arguments;
  std::string workingFolder;
  std::string icon;  // index 0 of this file
  std::string description;
  std::string appId;  // the AppUserModel ID property, "" for none
  bool operator==(const Shortcut&) const = default;
};

// Which step of writing a shortcut failed.
enum class ShortcutResult {
  saved,
  linkUnavailable,  // the shell link object could not be made
  cannotPersist,    // it offers no IPersistFile
  saveFailed,       // Save refused the path
};

// A program file being written. Dropped before finish(), it is left as far as it
// got: the caller removes what it does not keep.
class ProgramFile {
 public:
  virtual ~ProgramFile() = default;
  [[nodiscard]] virtual bool write(std::string_view piece) = 0;
  // Flushes the file, closes it and makes it runnable by the user.
  [[nodiscard]] virtual bool finish() = 0;
};

class InstallPort {
 public:
  virtual ~InstallPort() = default;
  // The running program's path; "" when it cannot be found.
  virtual std::string programPath() = 0;
  // The path with symbolic links resolved; the path itself when that fails.
  virtual std::string resolveLinks(const std::string& path) = 0;
  // SHGetFolderPathW(folder id, current): "" on failure.
  virtual std::string folderPath(int folderId) = 0;
  // IShellLinkW filled in order, the AppUserModel ID set through IPropertyStore
  // (not reported), then IPersistFile::Save, on a thread of its own in a
  // single-threaded apartment.
  [[nodiscard]] virtual ShortcutResult createShortcut(const Shortcut& shortcut) = 0;
  [[nodiscard]] virtual bool folderExists(const std::string& path) = 0;
  // The folder with everything in it; true also when there was nothing to remove.
  [[nodiscard]] virtual bool removeTree(const std::string& path) = 0;
  // A file's size in bytes; nullopt when its status cannot be read.
  [[nodiscard]] virtual std::optional<uint64_t> fileSize(const std::string& path) = 0;
  // Starts a program file (replacing any) to be written piece by piece; nullptr
  // when it cannot be created.
  [[nodiscard]] virtual std::unique_ptr<ProgramFile> createProgram(const std::string& path) = 0;
  // Writes a whole program file at once, as createProgram does.
  [[nodiscard]] bool writeProgram(const std::string& path, std::string_view bytes) {
    auto file = createProgram(path);
    return file && file->write(bytes) && file->finish();
  }
  // Starts a program without waiting; "" working folder keeps the caller's. A
  // hidden start gives its window SW_HIDE.
  [[nodiscard]] virtual bool startProgram(const std::string& path,
                                          const std::vector<std::string>& args,
                                          const std::string& workingFolder, bool hidden) = 0;
  // Starts an exact command line, hidden and without a console window, in the
  // working folder ("" keeps the caller's), without waiting.
  [[nodiscard]] virtual bool startCommandLine(const std::string& program,
                                              const std::string& commandLine,
                                              const std::string& workingFolder) = 0;
};

}  // namespace vsk
