#include "state/config_dir.h"

#include "base/ignore.h"

namespace vsk {

std::string configDir(const EnvPort& env, FilePort& files) {
  std::string base = env.get("VSK_CONFIG_DIR");
  if (base.empty()) base = env.get("APPDATA");
  if (base.empty()) base = files.userConfigBase();
  std::string dir = files.joinPath(base, "Voskari");
  // A folder that cannot be made shows up as a state file that cannot be saved,
  // which says so then; the agent runs on from memory.
  ignore(files.createFolders(dir), "making the configuration folder");
  return dir;
}

}  // namespace vsk
