// Where the process looks for DLLs loaded by name (no Windows header here, so
// that main() can call it).
#pragma once

namespace vsk::win {

// From now on a DLL named without a path is looked for in the system folder
// only, never in the program's folder (a Downloads folder can hold anything) or
// the current folder. True when Windows took the setting.
[[nodiscard]] bool searchSystemFolderOnly();

}  // namespace vsk::win
