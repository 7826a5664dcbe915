// Installing on the simulated PC: the program's file, folders and copies are the
// real files of the Linux machine (under LOCALAPPDATA, a scratch folder in
// tests); shortcuts are small files that say what they point at, and starts of
// programs are only recorded, never run. Events:
//   {"kind": "shortcut", "path", "target", "arguments", "folder", "icon",
//    "description", "app_id"}
//   {"kind": "start", "path", "args", "folder", "hidden"}
//   {"kind": "command_line", "program", "command_line", "folder"}
// The known folders are the profile's "folders": {"desktop", "programs"}, else
// "Desktop" and "Start Menu/Programs" inside LOCALAPPDATA.
// The running program is VSK_SIM_PROGRAM when set (so that a test can say where
// this copy "lies"), else the real one.
#pragma once

#include <memory>

#include "os/install_port.h"
#include "os/ports.h"
#include "os/sim/sim_pc.h"

namespace vsk {

class SimInstall final : public InstallPort {
 public:
  SimInstall(std::shared_ptr<SimPc> pc, const EnvPort& env) : pc_(std::move(pc)), env_(env) {}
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

 private:
  std::shared_ptr<SimPc> pc_;
  const EnvPort& env_;
};

}  // namespace vsk
