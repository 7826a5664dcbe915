#include "controls/alarm.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "base/ignore.h"

namespace vsk {

namespace {

constexpr int kRate = 22050;
constexpr int kHalf = 11025;
constexpr int kTone = 9525;  // samples of each beep; the rest of the half is silence

void putLE(std::string& out, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string makeAlarm() {
  std::string w(kAlarmBytes, '\0');
  w.replace(0, 4, "RIFF");
  putLE(w, 4, kAlarmBytes - 8, 4);
  w.replace(8, 8, "WAVEfmt ");
  putLE(w, 16, 16, 4);
  putLE(w, 20, 1, 2);          // PCM
  putLE(w, 22, 1, 2);          // one channel
  putLE(w, 24, kRate, 4);      // samples per second
  putLE(w, 28, kRate * 2, 4);  // bytes per second
  putLE(w, 32, 2, 2);          // bytes per frame
  putLE(w, 34, 16, 2);         // bits per sample
  w.replace(36, 4, "data");
  putLE(w, 40, kRate * 2, 4);
  for (int i = 0; i < kRate; ++i) {
    const double f = i <= kHalf ? 880.0 : 1320.0;
    int sample = 0;
    if (i % kHalf < kTone) {
      sample = static_cast<int>(std::sin(2 * std::numbers::pi * f * i / kRate) * 26000);
    }
    putLE(w, 44 + 2 * static_cast<size_t>(i), static_cast<uint16_t>(static_cast<int16_t>(sample)),
          2);
  }
  return w;
}

Alarm::Alarm(AlarmDeps deps) : d_(std::move(deps)), wave_(makeAlarm()) {}

bool Alarm::running() const {
  std::lock_guard lock(mu_);
  return running_;
}

void Alarm::restore(const Saved& saved) {
  // Without a reading there is nothing to go back to: the volume stays up.
  if (!saved.read) return;
  ignore(d_.audio.ctlVolumeSet(saved.volume.level), "putting the volume back after the alarm");
  if (saved.volume.muted) ignore(d_.audio.ctlVolumeMute(true), "muting again after the alarm");
}

void Alarm::finish() {
  std::lock_guard lock(mu_);
  running_ = false;
}

Result<void> Alarm::ctlFind(int seconds) {
  {
    std::lock_guard lock(mu_);
    if (running_) return {};
    running_ = true;
  }
  Saved saved;
  if (auto v = d_.audio.getVolume()) {
    saved.read = true;
    saved.volume = *v;
  }
  // The alarm sounds at whatever volume there is.
  ignore(d_.audio.ctlVolumeSet(100), "turning the volume up for the alarm");
  d_.notices.notify("Someone is looking for this PC",
                    "Find my PC was started from " + d_.siteName + ".");
  if (!d_.sound.playLoop(wave_)) {
    restore(saved);
    finish();
    return fail(kCannotPlay);
  }
  d_.spawn([this, seconds, saved] {
    d_.clock.sleepFor(std::chrono::seconds(seconds));
    d_.sound.stop();
    restore(saved);
    finish();
  });
  return {};
}

}  // namespace vsk
