// One offered update checked as the agent checks it — downloaded over its real
// client, fingerprinted, looked at and saved under its name — on the simulated
// PC. Prints "name value" lines for scripts/bench: the time taken, the resident
// memory before, and the peak of the process.
//   voskari_bench_update URL SHA256 SIZE VERSION
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/notices.h"
#include "base/time.h"
#include "bench/measure.h"
#include "bench/scratch_pc.h"
#include "install/update.h"

namespace vsk::bench {
namespace {

class Unheard final : public Notices {
 public:
  void notify(const std::string&, const std::string&) override {}
  void trayUpdate() override {}
};

int run(char** argv) {
  const std::string url = argv[1];
  SystemClock clock;
  ScratchPc pc(clock);
  if (pc.scratch.empty()) return 2;
  Unheard notices;
  const std::string site = url.substr(0, url.find('/', url.find("//") + 2));
  Updater updater({pc.p.web, pc.p.files, pc.p.install, pc.p.crypto, pc.p.env, pc.store, clock,
                   notices, site, pc.scratch + "/updates",
                   [](std::function<void()> task) { task(); }});
  UpdateOffer offer;
  offer.Version = argv[4];
  offer.URL = url;
  offer.SHA256 = argv[2];
  offer.Size = std::atoll(argv[3]);

  const long before = residentKiB();
  const auto start = std::chrono::steady_clock::now();
  auto saved = updater.downloadUpdate(offer);
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (!saved) {
    std::fprintf(stderr, "update check failed: %s\n", saved.error().text.c_str());
    return 1;
  }
  std::printf("update_ms %.0f\nrss_before_kib %ld\nrss_peak_kib %ld\n", ms.count(), before,
              usage.ru_maxrss);
  return 0;
}

}  // namespace
}  // namespace vsk::bench

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: voskari_bench_update URL SHA256 SIZE VERSION\n");
    return 2;
  }
  return vsk::bench::run(argv);
}
