// The status snapshot of the PC (ctlStatus) and its small readers that other
// areas reuse: the Windows name and version, processor, disks, battery and the
// screen time-out. Kept between snapshots: the previous processor-time sample,
// the Windows name, and the facts that change only with an update or new
// hardware (the version and the processor), until the capability probe looks
// at the PC again. Everything else is read afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/time.h"
#include "os/ports.h"
#include "os/status_port.h"

namespace vsk {

// The HKEY_LOCAL_MACHINE keys the readers open.
inline constexpr char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr char kProcessorKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

struct WinVersion {
  std::string name, display, build;
  bool operator==(const WinVersion&) const = default;
};

// The snapshot keys of other areas' controls. Each reader is called once per
// snapshot, on the caller's thread, and its object stored under its key; a reader
// left empty leaves its key out. Fill them in where the program is assembled,
// before the reader is shared between threads.
struct StatusParts {
  std::function<Json()> volume;      // "volume"
  std::function<Json()> brightness;  // "brightness", also when it lists no screen
  std::function<Json()> wifi;        // "wifi"
  std::function<Json()> network;     // "network"
  std::function<Json()> bluetooth;   // "bluetooth": {present, on}
  std::function<Json()> mic;         // "mic"
  std::function<Json()> theme;       // "theme"
  // "recycle": the key only when this gives an object.
  std::function<std::optional<Json>()> recycle;
};

// What StatusReader works with.
struct StatusDeps {
  StatusPort& port;
  SystemPort& system;
  EnvPort& env;  // USERNAME
  Clock& clock;
  StatusParts parts = {};
};

class StatusReader {
 public:
  explicit StatusReader(StatusDeps deps);

  // The whole snapshot. Never fails: what cannot be read has its fallback.
  Json ctlStatus();

  // The Windows name (Windows 11 named as such), display version and build.
  WinVersion winVersion();
  // Name and display version, e.g. "Windows 11 Pro 23H2"; kept from the first
  // call that gives a non-empty text.
  std::string osName();
  std::string cpuName();
  // Per cent of processor time not idle since the previous call by any caller,
  // cut to one decimal. The first call measures a 400 ms wait.
  double cpuUsage();
  // [{drive, total, free}] of the fixed disks, in drive-letter order.
  Json disks();
  // {present: true, percent, charging, plugged, saver} or {present: false, plugged: true}.
  Json battery();
  // {ac, dc} in whole minutes, or nullopt when the power scheme cannot be read.
  std::optional<Json> screenTimeout();
  // Logical processors, counted when this reader was made.
  unsigned cores() const { return cores_; }
  // The next snapshot reads the version and the processor name again.
  void forgetFixedFacts();

 private:
  struct FixedFacts {
    WinVersion version;
    std::string cpu;
  };
  FixedFacts fixedFacts();

  StatusDeps d_;
  unsigned cores_;

  std::mutex fixedMu_;
  std::optional<FixedFacts> fixed_;

  std::mutex sampleMu_;  // held for the whole of cpuUsage, its first wait included
  uint64_t prevIdle_ = 0, prevTotal_ = 0;  // a total of 0: no sample yet

  std::mutex osNameMu_;
  std::string osName_;
};

// The pure rules behind the readers, open to tests.

// The naming rules over the raw values of the CurrentVersion key.
WinVersion versionFrom(const std::string& productName, const std::string& displayVersion,
                       const std::string& releaseID, const std::string& currentBuild, uint64_t ubr);
// Runs of white space become single blanks; none left at either end.
std::string collapseSpaces(std::string_view s);
// Busy per cent between two samples, cut (not rounded) to one decimal; 0 when no
// time passed or idle grew more than the total.
double usageBetween(uint64_t prevIdle, uint64_t prevTotal, uint64_t idle, uint64_t total);
Json batteryFrom(const std::optional<StatusPort::PowerStatus>& status);
// RFC 3339 at whole seconds (the fraction cut) with the given offset.
std::string snapshotTime(Time now, int offsetSeconds);

}  // namespace vsk
