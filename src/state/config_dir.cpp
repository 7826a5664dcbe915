#include "state/config_dir.h"

namespace vsk {

std::string configDir(const EnvPort& env, FilePort& files) {
  std::string base = env.get("VSK_CONFIG_DIR");
  if (base.empty()) base = env.get("APPDATA");
  if (base.empty()) base = files.userConfigBase();
  std::string dir = files.joinPath(base, "Voskari");
  files.createFolders(dir);
  return dir;
}

}  // namespace vsk
