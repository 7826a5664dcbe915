// The Linux build's machine: the real files, crypto, lock and website client of
// Linux, and a simulated PC for everything that is Windows' own. A value, so that
// the program, the integration tests and the benchmarks each make their own over
// a PC of their choosing. Not Voskari.exe's: that one has no simulation.
#pragma once

#include <memory>

#include "app/platform.h"
#include "base/time.h"

namespace vsk {

class SimPc;

struct SimulatedPlatformOptions {
  std::shared_ptr<SimPc> pc;  // the simulated PC the ports act on
  // The clock of the simulated PC's own waits (sounds, programs, readers);
  // nullptr: the real one.
  Clock* clock = nullptr;
  // The website client in place of libcurl's (a benchmark's watcher around
  // another one); nullptr: libcurl's. Kept by the caller.
  WebPort* web = nullptr;
};

class SimulatedPlatform {
 public:
  explicit SimulatedPlatform(SimulatedPlatformOptions options);
  ~SimulatedPlatform();
  SimulatedPlatform(const SimulatedPlatform&) = delete;
  SimulatedPlatform& operator=(const SimulatedPlatform&) = delete;

  Platform& platform() { return *platform_; }
  SimPc& pc() { return *pc_; }
  // libcurl's client, also when another one was put in its place.
  WebPort& curlWeb();
  // Ends the tray's message loop, which the program leaves only by quitting (a
  // test that ran one on a thread of its own).
  void endTrayLoop();

 private:
  struct Ports;
  std::shared_ptr<SimPc> pc_;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace vsk
