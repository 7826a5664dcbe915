// Find my PC: full volume, a notification and a loud two-tone beep in a loop for
// a few seconds, then the volume and mute put back as they were.
#pragma once

#include <mutex>
#include <string>

#include "base/notices.h"
#include "base/tasks.h"
#include "base/time.h"
#include "commands/areas.h"
#include "controls/audio.h"
#include "os/audio_port.h"

namespace vsk {

inline constexpr char kCannotPlay[] = "could not play a sound on this PC";
inline constexpr size_t kAlarmBytes = 44144;

// The one-second WAVE file that loops: 880 Hz then 1320 Hz, each followed by a
// short silence. The same bytes every time.
std::string makeAlarm();

// What Alarm works with.
struct AlarmDeps {
  Audio& audio;
  SoundPort& sound;
  Notices& notices;
  Clock& clock;
  Spawn spawn;
  std::string siteName;  // named in the notification
};

class Alarm final : public AlarmCommands {
 public:
  explicit Alarm(AlarmDeps deps);

  // Starts the alarm for `seconds` and returns at once; while one plays, a
  // second call succeeds without changing anything.
  [[nodiscard]] Result<void> ctlFind(int seconds) override;
  bool running() const;

 private:
  struct Saved {
    bool read = false;
    VolumeReading volume;
  };
  void restore(const Saved& saved);
  void finish();

  AlarmDeps d_;
  const std::string wave_;  // Windows reads it while it plays: kept for the object's life

  mutable std::mutex mu_;  // the alarm lock; never held while Windows is called
  bool running_ = false;
};

}  // namespace vsk
