// The agent's real loop against the reference website on loopback, on a clock
// that runs a thousand times faster than real time: connections and CPU time
// per idle pass (beside a bare libcurl keep-alive POST of the same bytes), the
// process's CPU time over whole cycles (polls and heartbeats as they come,
// worker threads included, beside bare libcurl sending the same requests),
// resident memory over 10,000 passes and the turnaround of one command; prints
// "name value" lines for scripts/bench. With --instructions, each pass and each
// bare POST is a callgrind dump of its own (--instructions-full-log: the same
// with the log full); with --cycle-instructions (under callgrind with
// --instr-atstart=no), whole cycles and their bare replay are one dump each;
// with --children, strace tells passes and status snapshots apart by the
// getppid() calls between them; with --real-turnaround, commands run on the
// real clock and their turnaround, fixed wait included, is printed.
#include <curl/curl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/agent_parts.h"
#include "app/simulated_platform.h"
#include "bench/fast_clock.h"
#include "bench/measure.h"
#include "bench/site_control.h"
#include "os/sim/sim_pc.h"
#include "state/config_dir.h"

namespace vsk::bench {
namespace {

using namespace std::chrono;

template <class T>
T median(std::vector<T> v) {
  if (v.empty()) return T{};
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The real client, with the moments a command arrives and its answer leaves,
// a copy of the last poll request and, while asked, of every request.
class WatchedWeb final : public WebPort {
 public:
  void watch(WebPort& real) { real_ = &real; }
  void record(bool on) {
    std::lock_guard lock(mu_);
    recording_ = on;
  }
  std::vector<WebRequest> recorded() {
    std::lock_guard lock(mu_);
    return std::exchange(recorded_, {});
  }
  std::optional<WebAnswer> post(const WebRequest& req) override {
    {
      std::lock_guard lock(mu_);
      if (recording_) recorded_.push_back(req);
    }
    if (endsWith(req.url, "/command_response.php")) {
      std::lock_guard lock(mu_);
      responseSent_ = steady_clock::now();
      changed_.notify_all();
    }
    auto answer = real_->post(req);
    if (endsWith(req.url, "/get_commands.php")) {
      std::lock_guard lock(mu_);
      lastPoll_ = req;
      if (answer && answer->body.find("\"commands\":[{") != std::string::npos) {
        commandIn_ = steady_clock::now();
        responseSent_.reset();
      }
    }
    return answer;
  }
  WebRequest lastPoll() {
    std::lock_guard lock(mu_);
    return lastPoll_;
  }
  // From the poll answer with a command to the start of its answer; nullopt when
  // no answer left within a (real) second.
  std::optional<nanoseconds> turnaround() {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, seconds(1), [&] { return responseSent_.has_value(); }))
      return std::nullopt;
    return *responseSent_ - commandIn_;
  }

 private:
  WebPort* real_ = nullptr;
  std::mutex mu_;
  std::condition_variable changed_;
  WebRequest lastPoll_;
  steady_clock::time_point commandIn_;
  std::optional<steady_clock::time_point> responseSent_;
  bool recording_ = false;
  std::vector<WebRequest> recorded_;
};

// The same bytes as the agent's poll, sent again and again by libcurl alone on
// one kept-alive connection: the least a poll can cost.
size_t discard(char*, size_t size, size_t n, void*) {
  return size * n;
}

// CPU time of each POST; under callgrind, each is also a dump named "bare".
std::vector<double> barePosts(const WebRequest& req, int count) {
  std::vector<double> cpuNs;
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : req.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  for (int i = 0; i < count; ++i) {
    double cpu = threadCpuNs();
    CALLGRIND_TOGGLE_COLLECT;
    curl_easy_perform(h);
    CALLGRIND_TOGGLE_COLLECT;
    cpuNs.push_back(threadCpuNs() - cpu);
    CALLGRIND_DUMP_STATS_AT("bare");
    // Paced like the passes, whose waits leave the caches cold for the next one.
    std::this_thread::sleep_for(milliseconds(5));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return cpuNs;
}

// CPU time of the whole process, every thread included (ended ones too).
double processCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

// The same requests sent again in order by libcurl alone, on one kept-alive
// connection: the least the cycle's exchanges can cost. Gives the process CPU
// time it took; under callgrind it is one dump named "bare_cycle".
double bareReplay(const std::vector<WebRequest>& requests) {
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  const double start = processCpuNs();
  for (const WebRequest& req : requests) {
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : req.headers)
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    if (req.get) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_perform(h);
    curl_slist_free_all(headers);
  }
  const double cpu = processCpuNs() - start;
  CALLGRIND_DUMP_STATS_AT("bare_cycle");
  curl_easy_cleanup(h);
  return cpu;
}

// Lets strace tell the phases apart: each call shows in its log as getppid().
void mark() {
  syscall(SYS_getppid);
}

int run(const std::string& site, const std::string& mode) {
  std::string scratch = (std::filesystem::temp_directory_path() / "voskari-bench-XXXXXX").string();
  if (!mkdtemp(scratch.data())) return 2;
  setenv("VSK_CONFIG_DIR", scratch.c_str(), 1);
  // The simulated laptop, its website client watched.
  WatchedWeb web;
  SimulatedPlatform sim({.pc = SimPc::load(""), .web = &web});
  web.watch(sim.curlWeb());
  Platform& p = sim.platform();
  FastClock fastClock;
  SystemClock realClock;
  Clock& clock = mode == "--real-turnaround" ? static_cast<Clock&>(realClock) : fastClock;
  StateStore store({p.files, p.protector, p.crypto, clock, configDir(p.env, p.files)});
  store.loadState();
  AgentParts parts(p, {.clock = clock, .store = store, .serviceBase = site});

  SiteControl control(site);
  const uint64_t acceptedBefore = control.accepted();
  Json pair = control.post("/control/pair", {{"account", "demo@example.com"}});
  auto linked = parts.linker.doLink(pair.value("code", ""), "Bench PC");
  if (!linked) {
    std::fprintf(stderr, "poll_bench: linking failed: %s\n", linked.error().text.c_str());
    return 1;
  }
  const int64_t device = store.getState().DeviceID;

  if (mode == "--instructions-full-log") {
    // As after a long day of commands: every row of the log taken.
    store.withState([&](State& s) {
      for (size_t i = 0; i < kMaxLogRows; ++i)
        store.addLog(s, "website", "Set volume", true, "Volume set to 30%");
    });
  }
  if (mode.starts_with("--instructions")) {
    for (int i = 0; i < 10; ++i) parts.agent.pass();
    for (int i = 0; i < 50; ++i) {
      CALLGRIND_TOGGLE_COLLECT;
      parts.agent.pass();
      CALLGRIND_TOGGLE_COLLECT;
      CALLGRIND_DUMP_STATS_AT("pass");
    }
    (void)barePosts(web.lastPoll(), 50);
    std::filesystem::remove_all(scratch);
    return 0;
  }
  if (mode == "--cycle-instructions") {
    for (int i = 0; i < 10; ++i) parts.agent.pass();
    constexpr int kPasses = 200;
    web.record(true);
    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < kPasses; ++i) parts.agent.pass();
    CALLGRIND_DUMP_STATS_AT("cycle");
    web.record(false);
    (void)bareReplay(web.recorded());
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("cycle_passes %d\n", kPasses);
    std::filesystem::remove_all(scratch);
    return 0;
  }
  if (mode == "--real-turnaround") {
    // The first heartbeat, with the first processor sample's wait, is not a
    // command's; a kick spares its pass the wait for the next poll.
    parts.wake.wake();
    parts.agent.pass();
    std::vector<double> turnarounds;
    for (int i = 0; i < 10; ++i) {
      control.post(
          "/control/command",
          {{"device_id", device}, {"command", "volume.set"}, {"params", {{"level", 20 + i}}}});
      parts.wake.wake();
      parts.agent.pass();
      if (auto t = web.turnaround())
        turnarounds.push_back(duration<double, std::milli>(*t).count());
    }
    std::printf("real_turnaround_ms %.1f\n", median(turnarounds));
    std::printf(
        "real_turnaround_ms_max %.1f\n",
        turnarounds.empty() ? 0.0 : *std::max_element(turnarounds.begin(), turnarounds.end()));
    std::printf("real_turnarounds_seen %zu\n", turnarounds.size());
    std::fflush(stdout);
    std::filesystem::remove_all(scratch);
    return 0;
  }
  if (mode == "--children") {
    for (int i = 0; i < 10; ++i) parts.agent.pass();
    mark();
    for (int i = 0; i < 1000; ++i) parts.agent.pass();
    mark();
    for (int i = 0; i < 100; ++i) (void)parts.agent.statusPayload();
    mark();
    std::filesystem::remove_all(scratch);
    return 0;
  }

  std::vector<double> passCpuNs;
  long rss100 = 0, rss1000 = 0, rss5000 = 0;
  uint64_t accepted1000 = 0;
  for (int i = 1; i <= 10000; ++i) {
    double cpu = threadCpuNs();
    parts.agent.pass();
    if (i <= 1000) passCpuNs.push_back(threadCpuNs() - cpu);
    if (i == 100) rss100 = residentKiB();
    if (i == 1000) rss1000 = residentKiB();
    if (i == 5000) rss5000 = residentKiB();
    if (i == 1000) accepted1000 = control.accepted() - acceptedBefore;
  }
  const long rss10000 = residentKiB();
  const auto bareCpuNs = barePosts(web.lastPoll(), 1000);

  // After the memory figures: the copies of the requests are the bench's, not
  // the agent's.
  constexpr int kCyclePasses = 1000;
  web.record(true);
  double cycleCpuNs = -processCpuNs();
  for (int i = 0; i < kCyclePasses; ++i) parts.agent.pass();
  cycleCpuNs += processCpuNs();
  web.record(false);
  const double bareCycleCpuNs = bareReplay(web.recorded());

  std::vector<double> turnarounds;
  for (int i = 0; i < 20; ++i) {
    control.post(
        "/control/command",
        {{"device_id", device}, {"command", "volume.set"}, {"params", {{"level", 20 + i}}}});
    parts.agent.pass();
    if (auto t = web.turnaround()) {
      // The fixed wait before the status, shortened by the clock, is not work.
      turnarounds.push_back(duration<double, std::milli>(*t).count() - 250.0 / FastClock::kSpeedUp);
    }
  }

  std::printf("connections_per_1000_passes %llu\n", static_cast<unsigned long long>(accepted1000));
  std::printf("cpu_us_per_idle_pass %.1f\n", median(passCpuNs) / 1000);
  std::printf("cpu_us_per_bare_post %.1f\n", median(bareCpuNs) / 1000);
  std::printf("cpu_us_per_cycle_pass %.1f\n", cycleCpuNs / 1000 / kCyclePasses);
  std::printf("cpu_us_per_bare_cycle_pass %.1f\n", bareCycleCpuNs / 1000 / kCyclePasses);
  std::printf("rss_kib_after_100 %ld\n", rss100);
  std::printf("rss_kib_after_1000 %ld\n", rss1000);
  std::printf("rss_kib_after_5000 %ld\n", rss5000);
  std::printf("rss_kib_after_10000 %ld\n", rss10000);
  std::printf("turnaround_ms %.2f\n", median(turnarounds));
  std::printf(
      "turnaround_ms_max %.2f\n",
      turnarounds.empty() ? 0.0 : *std::max_element(turnarounds.begin(), turnarounds.end()));
  std::printf("turnarounds_seen %zu\n", turnarounds.size());
  std::fflush(stdout);
  std::filesystem::remove_all(scratch);
  return 0;
}

}  // namespace
}  // namespace vsk::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: poll_bench SITE_URL [--instructions[-full-log]|--cycle-instructions|"
                 "--children|--real-turnaround]\n");
    return 2;
  }
  int rc = vsk::bench::run(argv[1], argc > 2 ? argv[2] : "");
  // The agent's parts live as long as the program; threads may still hold them.
  std::fflush(stdout);
  std::_Exit(rc);
}
