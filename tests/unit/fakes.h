// Fakes of the ports and the clock, shared by the unit tests.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/notices.h"
#include "base/tasks.h"
#include "base/time.h"
#include "core/status_source.h"
#include "os/ports.h"
#include "state/state.h"

namespace vsk::test {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(Time start = Time{std::chrono::seconds(1'800'000'000)}) : now_(start) {}
  Time now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  Instant steady() const override {
    std::lock_guard lock(mu_);
    return steady_;
  }
  void sleepFor(std::chrono::nanoseconds d) override {
    std::lock_guard lock(mu_);
    now_ += d;
    steady_ += d;
    slept_.push_back(d);
  }
  // Never blocks: a wait that is not ready at once takes its whole time-out.
  bool waitFor(std::condition_variable&, std::unique_lock<std::mutex>&,
               std::chrono::nanoseconds timeout, const std::function<bool()>& ready) override {
    if (ready()) return true;
    sleepFor(timeout);
    return ready();
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
    steady_ += d;
  }
  // The wall clock set by hand (or by time synchronisation): only now() moves.
  void stepWall(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }
  std::vector<std::chrono::nanoseconds> slept() const {
    std::lock_guard lock(mu_);
    return slept_;
  }

 private:
  mutable std::mutex mu_;
  Time now_;
  Instant steady_{std::chrono::hours(1000)};
  std::vector<std::chrono::nanoseconds> slept_;
};

// The simulated machine's time: its sleeps end at once, moving its time on,
// while a wait for another thread, such as a COM worker's answer, really waits
// up to its limit.
class MachineClock final : public Clock {
 public:
  Time now() const override {
    std::lock_guard lock(mu_);
    return real_.now() + slept_;
  }
  Instant steady() const override {
    std::lock_guard lock(mu_);
    return real_.steady() + slept_;
  }
  void sleepFor(std::chrono::nanoseconds d) override {
    std::lock_guard lock(mu_);
    slept_ += d;
  }
  bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               std::chrono::nanoseconds timeout, const std::function<bool()>& ready) override {
    return real_.waitFor(cv, lock, timeout, ready);
  }

 private:
  SystemClock real_;
  mutable std::mutex mu_;
  std::chrono::nanoseconds slept_{0};
};

class FakeEnv final : public EnvPort {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::string get(std::string_view name) const override {
    auto it = vars.find(name);
    return it == vars.end() ? "" : it->second;
  }
};

class FakeSystem final : public SystemPort {
 public:
  std::string name = "DESKTOP-7Q2";
  std::string computerName() override { return name; }
};

// An in-memory file system with "/" paths; writes and renames can be made to fail.
class FakeFiles final : public FilePort {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  bool failWrites = false;
  bool failReplace = false;
  int writes = 0;
  // Sees every file as it is written, before it may replace another.
  std::function<void(std::string_view data)> onWrite;

  std::optional<std::string> readFile(const std::string& path, size_t maxBytes) override {
    auto it = files.find(path);
    if (it == files.end() || it->second.size() > maxBytes) return std::nullopt;
    return it->second;
  }
  bool writePrivateFile(const std::string& path, std::string_view data) override {
    ++writes;
    if (onWrite) onWrite(data);
    if (failWrites) return false;
    files[path] = std::string(data);
    return true;
  }
  bool replaceFile(const std::string& tmpPath, const std::string& path) override {
    if (failReplace || !files.contains(tmpPath)) return false;
    files[path] = files[tmpPath];
    files.erase(tmpPath);
    return true;
  }
  bool removeFile(const std::string& path) override { return files.erase(path) > 0; }
  bool fileExists(const std::string& path) override { return files.contains(path); }
  bool createFolders(const std::string& path) override {
    folders.insert(path);
    return true;
  }
  std::string userConfigBase() override { return "/home/user/.config"; }
  std::string joinPath(const std::string& a, const std::string& b) override { return a + "/" + b; }
};

// Reversible and recognisable: "P(" + text + ")".
class FakeProtector final : public ProtectPort {
 public:
  bool fail = false;
  std::optional<std::string> protectBytes(std::string_view plain) override {
    if (fail) return std::nullopt;
    return "P(" + std::string(plain) + ")";
  }
  std::optional<std::string> unprotectBytes(std::string_view blob) override {
    if (fail || !blob.starts_with("P(") || !blob.ends_with(")")) return std::nullopt;
    return std::string(blob.substr(2, blob.size() - 3));
  }
};

// Counts up from a seed so every call gives new, predictable bytes.
class FakeCrypto final : public CryptoPort {
 public:
  unsigned char next = 0xA0;
  bool fail = false;
  std::optional<std::string> randomBytes(size_t n) override {
    if (fail) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(next++));
    return out;
  }
  std::optional<std::string> sha256(std::string_view) override { return std::nullopt; }
  std::unique_ptr<Sha256Stream> sha256Stream() override { return nullptr; }
};

// A desktop that starts nothing; for the simulated PC's shell, which records instead.
class FakeShellForSim final : public ShellPort {
 public:
  std::unique_ptr<Process> startProcess(const std::string&,
                                        const std::vector<std::string>&) override {
    return nullptr;
  }
  ShellResult shellExec(const std::string&, const std::string&, const std::string&, int) override {
    return {false, -1};
  }
};

// A state store over in-memory files, loaded before each test.
struct StoreFixture {
  FakeFiles files;
  FakeProtector protector;
  FakeCrypto crypto;
  FakeClock clock;
  StateStore store{{files, protector, crypto, clock, "/cfg"}};
  StoreFixture() { store.loadState(); }
};

// Runs each task at once, so that its effects are there when the call returns.
inline Spawn inlineTasks() {
  return [](std::function<void()> task) { task(); };
}

// What was shown, in order.
struct Notice {
  std::string title, text;
  bool operator==(const Notice&) const = default;
};

class RecordedNotices final : public Notices {
 public:
  void notify(const std::string& title, const std::string& text) override {
    std::lock_guard lock(mu_);
    shown_.push_back({title, text});
  }
  void trayUpdate() override {
    std::lock_guard lock(mu_);
    ++trayUpdates_;
  }
  std::vector<Notice> shown() const {
    std::lock_guard lock(mu_);
    return shown_;
  }
  int trayUpdates() const {
    std::lock_guard lock(mu_);
    return trayUpdates_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Notice> shown_;
  int trayUpdates_ = 0;
};

// A status source with no machine behind it: an empty snapshot, no capabilities.
class PlainStatus final : public StatusSource {
 public:
  explicit PlainStatus(std::string osName) : os_(std::move(osName)) {}
  Json ctlStatus() override { return Json::object(); }
  std::vector<std::string> caps() override { return {}; }
  std::string osName() override { return os_; }
  Json powerStatus() override { return Json{{"pending", nullptr}}; }

 private:
  std::string os_;
};

}  // namespace vsk::test
