/*
 * Carries out an installer's steps with std::filesystem and file streams, and records shortcuts
 * and program starts on the simulated PC. File errors come back as results through error codes or
 * stream state. A program file is made in stages: createProgram opens it, write adds pieces, and
 * finish closes it and makes it executable.
 */
#include "os/sim/install.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vsk {

namespace fs = std::filesystem;

std::string SimInstall::programPath() {
  if (auto set = env_.get("VSK_SIM_PROGRAM"); !set.empty()) return set;
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "" : self.string();
}

std::string SimInstall::resolveLinks(const std::string& path) {
  std::error_code ec;
  // canonical needs the path to exist, so a missing file or broken link gives the path back
  // unchanged.
  auto real = fs::canonical(path, ec);
  return ec ? path : real.string();
}

std::string SimInstall::folderPath(int folderId) {
  // Any id but the desktop's means the programs folder.
  const char* key = folderId == kFolderDesktop ? "desktop" : "programs";
  Json folders = pc_->section("folders");
  if (auto set = memberString(folders, key)) return *set;
  const std::string base = env_.get("LOCALAPPDATA");
  // Without this check an unset variable would give "/Desktop", a folder at the root of the
  // machine.
  if (base.empty()) return "";
  return base + (folderId == kFolderDesktop ? "/Desktop" : "/Start Menu/Programs");
}

ShortcutResult SimInstall::createShortcut(const Shortcut& s) {
  Json link{{"target", s.target}, {"arguments", s.arguments},     {"folder", s.workingFolder},
            {"icon", s.icon},     {"description", s.description}, {"app_id", s.appId}};
  std::ofstream out(s.path, std::ios::trunc);
  out << dumpJSON(link) << "\n";
  // Flushing first brings buffered write errors into the stream state, so a shortcut that did not
  // reach the file is neither reported as saved nor recorded.
  out.flush();
  if (!out) return ShortcutResult::saveFailed;
  link["path"] = s.path;
  pc_->record("shortcut", link);
  return ShortcutResult::saved;
}

bool SimInstall::folderExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool SimInstall::removeTree(const std::string& path) {
  if (path.empty()) return false;
  // A folder that is already gone is no error to remove_all, so removing it again still returns
  // true.
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

std::optional<uint64_t> SimInstall::fileSize(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // Nothing is returned for a missing file, which keeps it apart from an empty one of size 0.
  if (ec) return std::nullopt;
  return size;
}

namespace {

class SimProgramFile final : public ProgramFile {
 public:
  SimProgramFile(std::string path, std::ofstream out)
      : path_(std::move(path)), out_(std::move(out)) {}
  bool write(std::string_view piece) override {
    out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return static_cast<bool>(out_);
  }
  bool finish() override {
    // Closing writes out what is still buffered, so the check after it also catches a late
    // failure, such as a full disk.
    out_.close();
    if (!out_) return false;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace, ec);
    return !ec;
  }

 private:
  std::string path_;
  std::ofstream out_;
};

}  // namespace

std::unique_ptr<ProgramFile> SimInstall::createProgram(const std::string& path) {
  // An existing file is emptied here, before the first write. The folder must already exist, or
  // the open fails and the caller gets null.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return nullptr;
  return std::make_unique<SimProgramFile>(path, std::move(out));
}

bool SimInstall::startProgram(const std::string& path, const std::vector<std::string>& args,
                              const std::string& workingFolder, bool hidden) {
  pc_->record("start",
              Json{{"path", path}, {"args", args}, {"folder", workingFolder}, {"hidden", hidden}});
  return true;
}

bool SimInstall::startCommandLine(const std::string& program, const std::string& commandLine,
                                  const std::string& workingFolder) {
  pc_->record("command_line",
              Json{{"program", program}, {"command_line", commandLine}, {"folder", workingFolder}});
  return true;
}

}  // namespace vsk
