// The installer's Windows calls: the module path, final paths, known folders,
// shell links with their AppUserModel ID, and detached process starts.
#pragma once

#include <memory>

#include "os/install_port.h"

namespace vsk {

class WinInstall final : public InstallPort {
 public:
  std::string programPath() override;
  std::string resolveLinks(const std::string& path) override;
  std::string folderPath(int folderId) override;
  ShortcutResult createShortcut(const Shortcut& shortcut) override;
  bool folderExists(const std::string& path) override;
  bool removeTree(const std::string& path) override;
  std::optional<uint64_t> fileSize(const std::string& path) override;
  std::unique_ptr<ProgramFile> createProgram(const std::string& path) override;
  bool startProgram(const std::string& path, const std::vector<std::string>& args,
                    const std::string& workingFolder, bool hidden) override;
  bool startCommandLine(const std::string& program, const std::string& commandLine,
                        const std::string& workingFolder) override;
};

}  // namespace vsk
