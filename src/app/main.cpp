// The program's entry: turns the command line into UTF-8 and hands over to the
// run modes with the real platform.
#include <string>
#include <vector>

#include "app/agent_app.h"
#include "app/platform.h"

#ifdef _WIN32
#include "base/ignore.h"
#include "os/win/dll_search.h"
#include "os/win/wide.h"

int wmain(int argc, wchar_t** argv) {
  // Before anything can load a DLL by name. The DLLs the program imports are all
  // KnownDLLs, which Windows takes from the system folder anyway; failing, the
  // DLLs bound by name still come from there (os/win/bind.h).
  vsk::ignore(vsk::win::searchSystemFolderOnly(), "looking for DLLs in the system folder only");
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(vsk::toUtf8(argv[i]));
  return vsk::runProgram(args, vsk::systemPlatform());
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return vsk::runProgram(args, vsk::systemPlatform());
}
#endif
