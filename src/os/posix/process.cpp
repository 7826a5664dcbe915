/*
 * Prints lines to standard output and error and ends the process, flushing first because _Exit may
 * leave buffered output unwritten.
 */
#include <cstdio>
#include <cstdlib>

#include "os/posix/posix.h"

namespace vsk {

void PosixProcess::printLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void PosixProcess::printError(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
}

void PosixProcess::exitNow(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace vsk
